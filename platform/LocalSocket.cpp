#include "platform/LocalSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/StreamSocketIo.h"

namespace tdv::platform {

namespace {

// false when the path does not fit sun_path with its NUL.
bool fillAddress(const std::string& path, sockaddr_un& sa) {
    sa = sockaddr_un{};
    sa.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof sa.sun_path) return false;
    std::memcpy(sa.sun_path, path.data(), path.size());
    return true;
}

int newSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

LocalSocket::~LocalSocket() { close(); }

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::move(other.fd_);
        boundPath_ = std::move(other.boundPath_);
        boundDevice_ = other.boundDevice_;
        boundInode_ = other.boundInode_;
    }
    return *this;
}

bool LocalSocket::create() {
    close();
    fd_.reset(newSocket());
    return fd_.valid();
}

bool LocalSocket::connect(const std::string& path) {
    close();
    sockaddr_un sa;
    if (!fillAddress(path, sa)) return false;
    fd_.reset(newSocket());
    if (!fd_.valid()) return false;
    // A connect to a listening Unix socket completes at once or fails at once; one
    // interrupted by a signal is simply tried again.
    if (retryOnEintr([&] { return ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa); }) == 0)
        return true;
    fd_.reset();
    return false;
}

bool LocalSocket::listen(const std::string& path, int backlog) {
    sockaddr_un sa;
    if (!fillAddress(path, sa)) return false;
    struct stat old{};
    if (::lstat(path.c_str(), &old) == 0) {
        // Only a socket of our own is a leftover of an earlier run (the instance lock says
        // that run has ended); a file of any other kind or owner is not ours to remove.
        if (!S_ISSOCK(old.st_mode) || old.st_uid != ::geteuid()) return false;
        ::unlink(path.c_str());
    }
    if (!valid() && !create()) return false;
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        fd_.reset();
        return false;
    }
    struct stat made{};
    if (::chmod(path.c_str(), 0600) != 0 || ::stat(path.c_str(), &made) != 0 || ::listen(fd_.get(), backlog) != 0) {
        ::unlink(path.c_str());
        fd_.reset();
        return false;
    }
    boundPath_ = path;
    boundDevice_ = made.st_dev;
    boundInode_ = made.st_ino;
    return true;
}

LocalSocket LocalSocket::accept() {
    const int listener = fd_.get();
    if (listener < 0) return LocalSocket();
    for (;;) {
        const int fd = retryOnEintr([&] { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); });
        if (fd >= 0) return LocalSocket(fd);
        // A connection that went away before it was taken is not the listener's failure.
        if (errno == ECONNABORTED) continue;
        return LocalSocket();  // shut down, closed or broken
    }
}

void LocalSocket::removeListeningPath() {
    if (boundPath_.empty()) return;
    struct stat now{};
    if (::lstat(boundPath_.c_str(), &now) == 0 && now.st_dev == boundDevice_ && now.st_ino == boundInode_)
        ::unlink(boundPath_.c_str());
    boundPath_.clear();
}

std::optional<uid_t> LocalSocket::peerUserId() const {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (!valid() || ::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

ssize_t LocalSocket::recv(void* buffer, std::size_t length) {
    if (!valid()) {
        errno = EBADF;
        return -1;
    }
    return retryOnEintr([&] { return ::recv(fd_.get(), buffer, length, 0); });
}

bool LocalSocket::sendAll(const void* data, std::size_t length) { return sendAllOn(fd_.get(), data, length); }

std::size_t LocalSocket::recvAll(void* buffer, std::size_t length) { return recvAllOn(fd_.get(), buffer, length); }

bool LocalSocket::setRecvTimeout(std::uint64_t ms, Clock& clock) {
    if (!valid()) return false;
    constexpr std::uint64_t MaxMs = 100ULL * 24 * 3600 * 1000;  // a socket time-out holds a few months at most
    std::uint64_t real = clock.realMs(ms);
    if (real > MaxMs) real = MaxMs;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(real / 1000);
    tv.tv_usec = static_cast<suseconds_t>((real % 1000) * 1000);
    return ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

void LocalSocket::shutdown() {
    if (valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

void LocalSocket::close() { fd_.reset(); }

uid_t currentUserId() { return ::geteuid(); }

std::string privateRuntimeFolder() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/') return joinPath(runtime, "tolvane-dovrel");
    return "/tmp/tolvane-dovrel-" + std::to_string(::geteuid());
}

bool makePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno == ENOENT) {
        makeDirectories(parentOf(path));
        ::mkdir(path.c_str(), 0700);
    }
    // Opened without following a link, then judged by what was opened: in the shared /tmp
    // another user may have put a link or a folder of theirs under this name first.
    FileDescriptor dir(retryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!dir.valid()) return false;
    struct stat sb{};
    if (::fstat(dir.get(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != ::geteuid()) return false;
    if ((sb.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0) return false;
    return true;
}

}  // namespace tdv::platform
