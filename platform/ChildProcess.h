#pragma once
// A helper program this process starts and talks to over a socket pair: the
// child's standard input is its end, read and written both ways.
#include "platform/LocalSocket.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tdv::platform {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // stop()
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program at `path` with `arguments` after its name; false with
    // `error` set when it could not be started. Descriptors of this process are
    // close-on-exec, so the child holds only the socket and the standard streams.
    bool start(const std::string& path, const std::vector<std::string>& arguments, std::string& error);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    LocalSocket& channel() { return channel_; }

    // Closes the channel and ends the child at once (SIGKILL), then reaps it: a
    // helper holds nothing that a clean end would save.
    void stop();

private:
    pid_t pid_ = -1;
    LocalSocket channel_;
};

}  // namespace tdv::platform
