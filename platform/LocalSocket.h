#pragma once
// Blocking Unix-domain stream sockets for talking to another process of the same user:
// close-on-exec, MSG_NOSIGNAL, SO_RCVTIMEO, and the peer's user id from SO_PEERCRED.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/Clock.h"
#include "platform/FileDescriptor.h"

namespace tdv::platform {

class LocalSocket {
public:
    LocalSocket() = default;
    explicit LocalSocket(int fd) : fd_(fd) {}
    ~LocalSocket();
    LocalSocket(LocalSocket&& other) noexcept = default;
    LocalSocket& operator=(LocalSocket&& other) noexcept;
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    bool create();  // a fresh Unix-domain stream socket
    // A fresh socket connected to the one listening at path.
    bool connect(const std::string& path);
    // Binds the socket (made if needed) to path and listens, readable and writable by this user only. A socket
    // file left there by an earlier run is replaced; any other file is left alone.
    bool listen(const std::string& path, int backlog);
    LocalSocket accept();
    // Removes the file listen() made, unless something else has taken its place since.
    void removeListeningPath();

    // The user id of the process at the other end, as the kernel saw it at connect time.
    std::optional<uid_t> peerUserId() const;

    ssize_t recv(void* buffer, std::size_t length);
    bool sendAll(const void* data, std::size_t length);
    bool sendAll(const std::string& data) { return sendAll(data.data(), data.size()); }
    // Receives until `length` bytes arrived; returns the count that did (less at close/error/time-out).
    std::size_t recvAll(void* buffer, std::size_t length);
    bool setRecvTimeout(std::uint64_t ms, Clock& clock);  // scaled by the clock; 0 clears it

    void shutdown();  // wakes a thread blocked in accept/recv on this socket
    void close();

private:
    FileDescriptor fd_;
    std::string boundPath_;  // the file listen() made, with its identity
    dev_t boundDevice_ = 0;
    ino_t boundInode_ = 0;
};

uid_t currentUserId();

// The folder for this user's sockets and other run-time files that no other user may
// reach: $XDG_RUNTIME_DIR/tolvane-dovrel, else /tmp/tolvane-dovrel-<uid>. Not created here.
std::string privateRuntimeFolder();
// Creates the folder (mode 0700) if needed; true when it exists, is a real folder owned by
// this user and is reachable by nobody else. A folder of ours with wider modes is tightened.
bool makePrivateFolder(const std::string& path);

}  // namespace tdv::platform
