/*
 * Reads by absolute offset from one owned descriptor; open first drops the file held before, and a
 * negative fd_ marks the closed state that the other methods test.
 */
#include "platform/ReadAtFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tdv::platform {

ReadAtFile::~ReadAtFile() { close(); }

bool ReadAtFile::open(const std::string& path) {
    close();
    for (;;) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 || errno != EINTR) return fd_ >= 0;
    }
}

long long ReadAtFile::readAt(std::uint64_t offset, void* buffer, std::size_t length) {
    if (fd_ < 0 || offset > static_cast<std::uint64_t>(INT64_MAX) - length) return -1;
    auto* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd_, p + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        // Bytes already read win over a later error: 4096 bytes followed by a failure return 4096,
        // and the caller meets the error only on reading further.
        if (n < 0) return got > 0 ? static_cast<long long>(got) : -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(got);
}

std::optional<std::uint64_t> ReadAtFile::regularFileSize() const {
    struct stat st {};
    // For a FIFO or a device st_size is not a usable length, so only regular files get an answer.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

void ReadAtFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace tdv::platform
