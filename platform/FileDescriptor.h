#pragma once
// An owned file descriptor, and the retry of system calls that a signal interrupted.
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace tdv::platform {

// Calls f until it stops failing with EINTR and returns what the last call returned.
// f reports failure as system calls do: a negative result with errno set.
template <typename F>
auto retryOnEintr(F&& f) -> decltype(f()) {
    for (;;) {
        const auto result = f();
        if (!(result < 0 && errno == EINTR)) return result;
    }
}

// Owns one descriptor (or none, -1) and closes it when destroyed or replaced.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // Gives up ownership: the caller closes what is returned.
    int release() noexcept { return std::exchange(fd_, -1); }

    // Closes the descriptor held, if any, and takes fd in its place.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) ::close(old);
    }

    // Closes now and says whether close succeeded (true when nothing was held); a failed
    // close can mean lost writes. Never retried: Linux frees the descriptor even on EINTR.
    bool close() noexcept {
        const int old = release();
        return old < 0 || ::close(old) == 0;
    }

private:
    int fd_ = -1;
};

}  // namespace tdv::platform
