#pragma once
// CPU time of this process and of child programs, for the benchmarks: a child is started
// without a shell and its own CPU time comes back with its exit.
#include <optional>
#include <string>
#include <vector>

namespace tdv::platform {

// User plus system CPU seconds this process has used so far, all threads together.
double processCpuSeconds();

// The full path of a program found on PATH; nullopt when there is none.
std::optional<std::string> findOnPath(const std::string& program);

class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram();  // waits for a child still running
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // argv[0] is looked up on PATH. False when the program could not be started.
    bool start(const std::vector<std::string>& argv);
    struct Exit {
        int status = -1;         // the exit code, or -1 when it ended by a signal
        double cpuSeconds = 0;   // user plus system CPU of the child itself
    };
    Exit wait();
    // Asks a child that runs until told (a server) to end, with SIGTERM; wait() follows.
    void terminate();

private:
    int pid_ = -1;
};

}  // namespace tdv::platform
