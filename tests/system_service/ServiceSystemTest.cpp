// The client binary logs in to the reference service binary, beats, obeys the
// service's orders and outlives an outage of the service.
#include "support/TempDir.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string clientBinary;
std::string serviceBinary;

const std::string AdminToken = "system-test-admin-token";
const std::string KeyB = "C4187D2E9B60F35AA1D7";
// Fast enough that ten-minute heartbeat periods pass in about a second.
const std::string TimeScale = "0.002";

using Clock = std::chrono::steady_clock;

// Polls until pred holds or realMs pass; the bound only guards against a hang.
bool eventually(const std::function<bool()>& pred, int realMs = 60000) {
    auto end = Clock::now() + std::chrono::milliseconds(realMs);
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// A child process whose standard output is collected; ended (TERM, then KILL) when destroyed.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        for (const auto& extra : extraEnv) env.push_back(extra);
        std::vector<char*> envp, args;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        argv_ = argv;
        for (auto& a : argv_) args.push_back(a.data());
        args.push_back(nullptr);

        int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv[0]);
        }
        readFd_ = fds[0];
        reader_ = std::thread([this] {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(readFd_, buf, sizeof buf)) > 0) {
                std::lock_guard<std::mutex> g(m_);
                out_.append(buf, static_cast<std::size_t>(n));
            }
        });
    }
    ~Child() { stop(); }

    std::string output() const {
        std::lock_guard<std::mutex> g(m_);
        return out_;
    }
    bool waitFor(const std::string& text, int times = 1, int realMs = 60000) const {
        return eventually([&] { return occurrences(output(), text) >= times; }, realMs);
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            bool ended = eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5000);
            if (!ended) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        if (readFd_ >= 0) ::close(readFd_);
        readFd_ = -1;
    }

private:
    std::vector<std::string> argv_;
    pid_t pid_ = -1;
    int readFd_ = -1;
    std::thread reader_;
    mutable std::mutex m_;
    std::string out_;
};

std::string deploymentText(const std::string& serviceHost) {
    return "DefaultServiceHost=" + serviceHost +
           "\nFallbackServiceAddress=127.0.0.1\nUpdateMirrorHost=" + serviceHost +
           "\nReplyNotice=Tolvane Dovrel system test reply notice.\n"
           "FormNotice=Tolvane Dovrel system test form\nScrambleKeyB=" + KeyB +
           "\nGuestPassword=Kestrel\nBrowserCommand=/bin/true\nAdminToken=" + AdminToken + "\n";
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The first-run init file: connection type, download and upload folders, the member id,
// the password's byte count, then its bytes scrambled with ScrambleKeyB, then "0" (no asking).
std::string initFileText(const std::string& home, const std::string& id, const std::string& password) {
    std::string scrambled = password;
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
        int key = std::stoi(KeyB.substr(2 * (i % 10), 2), nullptr, 16);
        scrambled[i] = static_cast<char>(scrambled[i] ^ key);
    }
    return "DSL\n" + home + "/Downloads\n" + home + "/Shared\n" + id + "\n" + std::to_string(password.size()) +
           "\n" + scrambled + "0";
}

class ServiceSystem : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(clientBinary.empty());
        writeFile(dir.file("service.ini"), deploymentText("127.0.0.1:1"));
        startService("127.0.0.1:0");
    }

    void TearDown() override {
        if (HasFailure()) {
            if (client) std::cerr << "--- client output ---\n" << client->output();
            if (service) std::cerr << "--- service output ---\n" << service->output();
        }
        client.reset();
        service.reset();
    }

    void startService(const std::string& listen) {
        service = std::make_unique<Child>(
            std::vector<std::string>{serviceBinary, "--listen", listen, "--db", dir.file("service.db"),
                                     "--deployment", dir.file("service.ini"), "--add-member", "alice:right-pw"},
            std::vector<std::string>{});
        ASSERT_TRUE(service->waitFor("listening on ", 1, 30000));
        std::string out = service->output();
        std::size_t at = out.find("listening on ") + 13;
        std::string addr = out.substr(at, out.find('\n', at) - at);
        port = std::stoi(addr.substr(addr.rfind(':') + 1));
    }

    void startClient(const std::string& password) {
        std::string home = dir.file("home");
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(dir.file("runtime"));
        std::filesystem::permissions(dir.file("runtime"), std::filesystem::perms::owner_all);
        writeFile(home + "/tdvInit.txt", initFileText(home, "alice", password));
        writeFile(dir.file("client.ini"), deploymentText("127.0.0.1:" + std::to_string(port)));
        client = std::make_unique<Child>(
            std::vector<std::string>{clientBinary, "--home", home, "--deployment", dir.file("client.ini"),
                                     "--echo-history", "--time-scale=" + TimeScale, "none"},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + dir.file("runtime"), "XDG_CONFIG_HOME=" + dir.file("config"),
                                     "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=offscreen"});
    }

    std::optional<std::string> admin(const std::string& method, const std::string& path,
                                     const std::string& form = {}) {
        httplib::Client cli("127.0.0.1", port);
        cli.set_connection_timeout(5);
        httplib::Headers headers{{"X-Admin-Token", AdminToken}};
        auto res = method == "GET" ? cli.Get(path, headers)
                                   : cli.Post(path, headers, form, "application/x-www-form-urlencoded");
        if (!res || res->status != 200) return std::nullopt;
        return res->body;
    }

    std::vector<std::string> requestsFor(const std::string& page) {
        return lines(admin("GET", "/admin/requests?page=" + page).value_or(""));
    }
    std::vector<std::string> sessions() { return lines(admin("GET", "/admin/sessions").value_or("")); }

    tdv::test::TempDir dir;
    std::unique_ptr<Child> service;
    std::unique_ptr<Child> client;
    int port = 0;
};

TEST_F(ServiceSystem, LogsInBeatsObeysReconnectAndSurvivesRestart) {
    const std::string loggedIn = "You are Logged in as alice";
    startClient("right-pw");
    ASSERT_TRUE(client->waitFor(loggedIn));
    ASSERT_TRUE(client->waitFor("You are Sharing 0 Files"));
    ASSERT_TRUE(eventually([&] { return requestsFor("/stuff/tdv/MP3heartbeat.asp").size() >= 2; }));
    auto first = sessions();
    ASSERT_EQ(first.size(), 1u);
    std::string firstId = first[0].substr(6, first[0].rfind(' ') - 6);
    EXPECT_EQ(first[0], "alice " + firstId + " in");
    for (const auto& beat : requestsFor("/stuff/tdv/MP3heartbeat.asp"))
        EXPECT_NE(beat.find(" alice UserID=" + firstId), std::string::npos) << beat;

    // A reconnect order: the client logs out (the logout the exit path also sends), waits, logs in again.
    ASSERT_TRUE(admin("POST", "/admin/reconnect", "Member=alice&Minutes=1"));
    ASSERT_TRUE(client->waitFor(loggedIn, 2));
    ASSERT_TRUE(eventually([&] { return sessions().size() == 2; }));
    auto after = sessions();
    EXPECT_EQ(after[0], "alice " + firstId + " out");
    EXPECT_EQ(after[1].substr(0, 6), "alice ");
    EXPECT_EQ(after[1].substr(after[1].size() - 3), " in");
    auto logouts = requestsFor("/stuff/tdv/MP3logout.asp");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_NE(logouts[0].find("UserID=" + firstId), std::string::npos);

    // The service goes away for longer than two heartbeats (a ten-minute leech period is
    // 1.2 s at this scale), then comes back on the same port with the same store.
    int samePort = port;
    service.reset();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    startService("127.0.0.1:" + std::to_string(samePort));
    ASSERT_EQ(port, samePort);
    ASSERT_TRUE(client->waitFor(loggedIn, 3));
    ASSERT_TRUE(eventually([&] { return requestsFor("/stuff/tdv/MP3heartbeat.asp").size() >= 1; }));
    EXPECT_GE(requestsFor("/stuff/tdv/MP3login.asp").size(), 1u);
    EXPECT_EQ(occurrences(client->output(), "Couldn't verify"), 0);
}

TEST_F(ServiceSystem, WrongPasswordGoesOnAsVisitor) {
    startClient("wrong-pw");
    ASSERT_TRUE(client->waitFor("Couldn't verify your TolvID and Password. Using 'Visitor' instead.\n"));
    EXPECT_EQ(occurrences(client->output(), "You are Logged in as"), 0);
    ASSERT_TRUE(eventually([&] { return requestsFor("/stuff/tdv/MP3heartbeat.asp").size() >= 1; }));
    auto s = sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].substr(0, 8), "Visitor ");
    auto logins = requestsFor("/stuff/tdv/MP3login.asp");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].find("&TolvID=alice&TolvPW="), std::string::npos) << logins[0];
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::cerr << "usage: tdv_system_service_tests [gtest options] CLIENT REFSERVICE\n";
        return 2;
    }
    clientBinary = argv[1];
    serviceBinary = argv[2];
    return RUN_ALL_TESTS();
}
