/*
 * Spawns a program with a merged environment and with its standard output and error sent to files,
 * then follows it by polling for its end. The exit status is reaped once and kept in status_,
 * which waiting, the running check and stopping all share, so each can be called again after the
 * process is gone. Destruction stops the child before it reads the error file, so the sanitizer
 * check also sees what was written during shutdown.
 */
#include "ClientProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace tdv::test {

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ClientProcess::ClientProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const std::string& outputFolder, const std::string& name)
    : stdoutPath_(outputFolder + "/" + name + ".out"), stderrPath_(outputFolder + "/" + name + ".err") {
    // Keyed by the name before '=', so an entry from env replaces the inherited one: HOME=/a
    // inherited and HOME=/b passed in leave only HOME=/b.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : env) vars[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> envStrings;
    for (auto& [key, entry] : vars) envStrings.push_back(entry);

    // These pointers lead into args and envStrings, so both must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // On failure pid_ stays -1, which started() and running() take as never started.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ClientProcess::~ClientProcess() {
    stop();
    // A sanitizer build reports through standard error; a report is a failure of the test.
    const std::string err = errors();
    if (err.find("ERROR: AddressSanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos)
        ADD_FAILURE() << "sanitizer report from " << stderrPath_ << ":\n" << err;
}

std::optional<int> ClientProcess::waitForExit(int boundMs) {
    // A child can be reaped only once, so a stored status is answered without another waitpid.
    if (status_ || pid_ <= 0) return status_;
    pollUntil(
        [&] {
            int raw = 0;
            pid_t r = ::waitpid(pid_, &raw, WNOHANG);
            // An exit code passes through as it is; an end by SIGKILL (9) becomes 128 + 9 = 137.
            if (r == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            if (r < 0) status_ = -1;  // not our child any more
            return status_.has_value();
        },
        boundMs);
    return status_;
}

bool ClientProcess::running() { return pid_ > 0 && !waitForExit(0); }

void ClientProcess::stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (waitForExit(5000)) return;
    ::kill(pid_, SIGKILL);
    waitForExit(10000);
}

std::string ClientProcess::output() const { return readAll(stdoutPath_); }
std::string ClientProcess::errors() const { return readAll(stderrPath_); }

}  // namespace tdv::test
