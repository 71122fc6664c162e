#pragma once
// Starts the real client as a child process with its own environment and output
// files, and makes sure it never outlives the test.
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tdv::test {

class ClientProcess {
public:
    // env: NAME=value entries replacing or adding to this process's environment.
    ClientProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& outputFolder, const std::string& name);
    ~ClientProcess();  // SIGTERM, then SIGKILL if it does not go; fails the test on a sanitizer report
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status once the process ended within boundMs; nullopt while it runs.
    // A process ended by a signal reports 128 + the signal number.
    std::optional<int> waitForExit(int boundMs);
    bool running();
    std::string output() const;  // standard output so far
    std::string errors() const;  // standard error so far
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string stdoutPath_;
    std::string stderrPath_;
};

// Polls `done` every 20 ms until it holds or boundMs pass; returns done().
template <class Done>
bool pollUntil(Done done, int boundMs);

}  // namespace tdv::test

#include <chrono>
#include <thread>

template <class Done>
bool tdv::test::pollUntil(Done done, int boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
