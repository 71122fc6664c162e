#include "platform/ChildProcess.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <utility>

extern char** environ;

namespace tdv::platform {

ChildProcess::~ChildProcess() { stop(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), channel_(std::move(other.channel_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        channel_ = std::move(other.channel_);
    }
    return *this;
}

bool ChildProcess::start(const std::string& path, const std::vector<std::string>& arguments, std::string& error) {
    stop();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    FileDescriptor ours(ends[0]), theirs(ends[1]);

    std::vector<std::string> args;
    args.reserve(arguments.size() + 1);
    args.push_back(path);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);  // dup2 clears close-on-exec
    // The child starts with every signal at its default action and none blocked,
    // whatever this process set for its own threads.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        error = path + ": " + std::strerror(failed);
        return false;
    }
    pid_ = pid;
    channel_ = LocalSocket(ours.release());
    return true;
}

void ChildProcess::stop() {
    channel_.close();
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    retryOnEintr([&] { return ::waitpid(pid_, nullptr, 0); });
    pid_ = -1;
}

}  // namespace tdv::platform
