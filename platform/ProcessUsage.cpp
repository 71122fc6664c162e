#include "platform/ProcessUsage.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/FileDescriptor.h"

extern char** environ;

namespace tdv::platform {

namespace {

double seconds(const rusage& usage) {
    // For example, 1 s 700000 us of user time plus 0 s 500000 us of system time gives 1 + 1.2 =
    // 2.2.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

double processCpuSeconds() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return seconds(usage);
}

std::optional<std::string> findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string list(path);
    std::size_t from = 0;
    while (from <= list.size()) {
        std::size_t to = list.find(':', from);
        if (to == std::string::npos) to = list.size();
        // An empty entry means the current folder: "/bin::/usr/bin" is searched as /bin, then ".",
        // then /usr/bin.
        const std::string dir = to > from ? list.substr(from, to - from) : ".";
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return std::nullopt;
}

ChildProgram::~ChildProgram() {
    if (pid_ > 0) wait();
}

bool ChildProgram::start(const std::vector<std::string>& argv) {
    if (argv.empty() || pid_ > 0) return false;
    // The spawn call takes writable char pointers ending in a null. They point into these copies,
    // which must stay unchanged until it returns.
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return false;
    pid_ = pid;
    return true;
}

void ChildProgram::terminate() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
}

ChildProgram::Exit ChildProgram::wait() {
    Exit exit;
    if (pid_ <= 0) return exit;
    int status = 0;
    rusage usage{};
    // wait4 gives this child's own usage, not the sum over every child reaped so far.
    const pid_t got = retryOnEintr([&] { return ::wait4(pid_, &status, 0, &usage); });
    // Cleared even if wait4 failed, so that no later call waits on a pid the system may have given
    // to another process.
    pid_ = -1;
    if (got <= 0) return exit;
    exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    exit.cpuSeconds = seconds(usage);
    return exit;
}

}  // namespace tdv::platform
