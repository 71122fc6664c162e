#pragma once
// The whole-buffer loops both socket kinds (TCP peers, the local command socket) use on
// their descriptor: a send that never raises SIGPIPE, and a receive that collects until
// the length is reached or the stream ends.
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/FileDescriptor.h"

namespace tdv::platform {

// True once every byte went out; false on an error (an invalid descriptor among them).
inline bool sendAllOn(int fd, const void* data, std::size_t length) {
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = retryOnEintr([&] { return ::send(fd, p, length, MSG_NOSIGNAL); });
        if (n <= 0) return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The bytes collected: fewer than length when the peer closed, an error or a receive
// time-out came first.
inline std::size_t recvAllOn(int fd, void* buffer, std::size_t length) {
    auto* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = retryOnEintr([&] { return ::recv(fd, p + got, length - got, 0); });
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace tdv::platform
