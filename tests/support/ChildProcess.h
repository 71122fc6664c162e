#pragma once
// Starts a program as a child process with its own environment, collects its standard
// output and standard error in memory, and makes sure it never outlives the test.
// A sanitizer report on its standard error fails the test.
#include "support/SystemTestKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tdv::test {

class ChildProcess {
public:
    // argv[0]: the program's path. env: NAME=value entries replacing or adding to this
    // process's environment. A program that cannot be started fails the test.
    explicit ChildProcess(std::vector<std::string> argv, const std::vector<std::string>& env = {}) {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            vars[entry.substr(0, entry.find('='))] = entry;
        }
        for (const std::string& entry : env) vars[entry.substr(0, entry.find('='))] = entry;
        std::vector<std::string> envStrings;
        for (auto& [name, entry] : vars) envStrings.push_back(entry);

        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);

        int outPipe[2], errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe for " << argv[0];
            return;
        }
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            ::close(outPipe[0]);
            ::close(outPipe[1]);
            ADD_FAILURE() << "pipe for " << argv[0];
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        if (rc != 0) {
            ::close(outPipe[0]);
            ::close(errPipe[0]);
            ADD_FAILURE() << "cannot start " << argv[0];
            return;
        }
        pid_ = pid;
        name_ = argv[0];
        out_.start(outPipe[0]);
        err_.start(errPipe[0]);
    }

    ~ChildProcess() {
        stop();
        // A sanitizer build reports through standard error; a report is a failure of the test.
        const std::string err = errors();
        for (const char* report :
             {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer"})
            if (err.find(report) != std::string::npos) {
                ADD_FAILURE() << "sanitizer report from " << name_ << ":\n" << err;
                break;
            }
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    std::string output() const { return out_.text(); }  // standard output so far
    std::string errors() const { return err_.text(); }  // standard error so far
    // Both streams, for a failure message.
    std::string transcript() const {
        return "--- " + name_ + " stdout ---\n" + output() + "\n--- " + name_ + " stderr ---\n" + errors();
    }

    // True once standard output holds `text` at least `times` times, within boundMs.
    bool waitFor(const std::string& text, int times = 1, int boundMs = 60000) const {
        return eventually([&] { return occurrences(output(), text) >= times; }, boundMs);
    }

    // True once standard error holds `text` at least `times` times, within boundMs: the two
    // streams are read apart, so a line on one says nothing of how far the other has come.
    bool waitForError(const std::string& text, int times = 1, int boundMs = 60000) const {
        return eventually([&] { return occurrences(errors(), text) >= times; }, boundMs);
    }

    // The exit status once the process ended within boundMs; nullopt while it runs.
    // A process ended by a signal reports 128 + the signal number. Once it has ended,
    // both streams hold everything it wrote.
    std::optional<int> waitForExit(int boundMs) {
        if (status_ || pid_ <= 0) return status_;
        eventually([&] { return reap(WNOHANG); }, boundMs);
        if (status_) {
            out_.finish();
            err_.finish();
        }
        return status_;
    }

    bool running() { return pid_ > 0 && !waitForExit(0); }
    void signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }

    // SIGTERM, then SIGKILL if it does not go within five seconds; then the output is drained.
    void stop() {
        if (running()) {
            ::kill(pid_, SIGTERM);
            if (!waitForExit(5000)) {
                ::kill(pid_, SIGKILL);
                reap(0);
            }
        }
        out_.finish();
        err_.finish();
    }

private:
    bool reap(int options) {
        int raw = 0;
        const pid_t r = ::waitpid(pid_, &raw, options);
        if (r == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        if (r < 0) status_ = -1;  // not our child any more
        return status_.has_value();
    }

    // One output stream, read on a thread of its own. Once the process has ended the
    // reader stops at the first quiet moment, so a grandchild that inherited the pipe
    // cannot keep the test waiting.
    class Stream {
    public:
        ~Stream() { finish(); }
        void start(int fd) {
            fd_ = fd;
            thread_ = std::thread([this] {
                char buf[4096];
                while (true) {
                    pollfd p{fd_, POLLIN, 0};
                    const int ready = ::poll(&p, 1, 100);
                    if (ready < 0) break;
                    if (ready == 0) {
                        if (ending_) break;
                        continue;
                    }
                    const ssize_t n = ::read(fd_, buf, sizeof buf);
                    if (n <= 0) break;
                    std::lock_guard<std::mutex> g(m_);
                    text_.append(buf, static_cast<std::size_t>(n));
                }
            });
        }
        void finish() {
            ending_ = true;
            if (thread_.joinable()) thread_.join();
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
        }
        std::string text() const {
            std::lock_guard<std::mutex> g(m_);
            return text_;
        }

    private:
        int fd_ = -1;
        std::atomic<bool> ending_{false};
        std::thread thread_;
        mutable std::mutex m_;
        std::string text_;
    };

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string name_;
    Stream out_;
    Stream err_;
};

}  // namespace tdv::test
