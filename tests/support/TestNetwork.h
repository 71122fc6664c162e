#pragma once
// Hosts of the test's own on this machine: each a network namespace with its own
// loopback and one address on a shared bridge, and a default route there, so that a
// client in it finds its address as it would on a network. Needs root (ip netns); a
// test skips with a clear message otherwise. Everything is removed at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tdv::test {

class TestNetwork {
public:
    // `hosts` namespaces named <prefix>-<i>, addresses 10.<net>.0.<i + 1>/24.
    // Every network of a process has names of its own: a deleted namespace takes its links
    // with it only some time later, so a name used a moment ago may still be taken.
    TestNetwork(const std::string& prefix, int hosts)
        : seq_(nextSequence()), prefix_(prefix + "-" + std::to_string(::getpid()) + "n" + std::to_string(seq_)) {
        if (::geteuid() != 0) {
            why_ = "network namespaces need root";
            return;
        }
        net_ = 100 + static_cast<int>(::getpid() % 100);
        bridge_ = "tb" + std::to_string(::getpid() % 100000) + "n" + std::to_string(seq_ % 1000);
        if (!step("ip link add " + bridge_ + " type bridge") || !step("ip link set " + bridge_ + " up")) {
            why_ = "cannot make a bridge: " + failedStep_;
            return;
        }
        for (int i = 0; i < hosts; ++i) {
            const std::string ns = name(i);
            const std::string outer = "tv" + std::to_string(::getpid() % 10000) + "n" + std::to_string(seq_ % 1000) +
                                      "a" + std::to_string(i);
            const std::string inner = "eth0";
            const bool ok = step("ip netns add " + ns) && step("ip netns exec " + ns + " ip link set lo up") &&
                            step("ip link add " + outer + " type veth peer name " + inner + " netns " + ns) &&
                            step("ip link set " + outer + " master " + bridge_ + " up") &&
                            step("ip netns exec " + ns + " ip addr add " + address(i) + "/24 dev " + inner) &&
                            step("ip netns exec " + ns + " ip link set " + inner + " up") &&
                            step("ip netns exec " + ns + " ip route add default dev " + inner);
            namespaces_.push_back(ns);
            if (!ok) {
                why_ = "cannot set up namespace " + ns + ": " + failedStep_;
                return;
            }
        }
        ready_ = true;
    }
    ~TestNetwork() {
        for (const auto& ns : namespaces_) run("ip netns del " + ns);
        if (!bridge_.empty()) run("ip link del " + bridge_);
    }
    TestNetwork(const TestNetwork&) = delete;
    TestNetwork& operator=(const TestNetwork&) = delete;

    bool ready() const { return ready_; }
    const std::string& whyNot() const { return why_; }
    std::string name(int host) const { return prefix_ + "-" + std::to_string(host); }
    std::string address(int host) const { return "10." + std::to_string(net_) + ".0." + std::to_string(host + 1); }
    // argv that runs the program inside the host's namespace.
    std::vector<std::string> inside(int host, std::vector<std::string> argv) const {
        std::vector<std::string> out{"/usr/bin/env", "ip", "netns", "exec", name(host)};
        out.insert(out.end(), argv.begin(), argv.end());
        return out;
    }
    // Runs `f` on a thread that has joined the host's namespace, as a program there would;
    // sockets made there, and threads started there, belong to that host. False (and `f`
    // not run) when the namespace cannot be joined.
    template <class F>
    bool runInside(int host, F&& f) const {
        bool joined = false;
        std::thread t([&] {
            const int fd = ::open(("/run/netns/" + name(host)).c_str(), O_RDONLY | O_CLOEXEC);
            joined = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0) ::close(fd);
            if (joined) f();
        });
        t.join();
        return joined;
    }

private:
    static int nextSequence() {
        static std::atomic<int> next{0};
        return next++;
    }
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    // A set-up command; when it fails, failedStep_ holds it with what it printed, for the
    // skip message.
    bool step(const std::string& command) {
        std::FILE* out = ::popen((command + " 2>&1").c_str(), "r");
        if (!out) {
            failedStep_ = command + ": cannot start a shell";
            return false;
        }
        std::string printed;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) printed.append(buffer, n);
        const int status = ::pclose(out);
        if (status == 0) return true;
        while (!printed.empty() && (printed.back() == '\n' || printed.back() == ' ')) printed.pop_back();
        failedStep_ = "`" + command + "` failed (status " + std::to_string(status) + ")" +
                      (printed.empty() ? "" : ": " + printed);
        return false;
    }

    int seq_;
    std::string prefix_;
    std::string bridge_;
    std::string failedStep_;
    int net_ = 0;
    std::vector<std::string> namespaces_;
    bool ready_ = false;
    std::string why_;
};

}  // namespace tdv::test
