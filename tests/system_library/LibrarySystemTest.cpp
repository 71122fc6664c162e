// The client binary, started with a prepared registry that shares one generated folder,
// reports exactly that folder's media files to the reference service binary.
#include "platform/RegistryStore.h"
#include "support/TempDir.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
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

const std::string AdminToken = "library-system-admin-token";
const std::string KeyB = "5A17C3E80F2B9D4461A7";

using Clock = std::chrono::steady_clock;

bool eventually(const std::function<bool()>& pred, int realMs = 60000) {
    auto end = Clock::now() + std::chrono::milliseconds(realMs);
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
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
    Child(std::vector<std::string> argv, const std::vector<std::string>& extraEnv) : argv_(std::move(argv)) {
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
        for (auto& a : argv_) args.push_back(a.data());
        args.push_back(nullptr);
        int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv_[0]);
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
    bool waitFor(const std::string& text, int realMs = 60000) const {
        return eventually([&] { return output().find(text) != std::string::npos; }, realMs);
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5000)) {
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

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A sparse file of `size` bytes: `head` first, `tail` last.
void writeSparse(const std::string& path, const std::string& head, std::uint64_t size, const std::string& tail = {}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, head);
    std::filesystem::resize_file(path, size);
    if (!tail.empty()) {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(size - tail.size()));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
}

std::string id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, const std::string& comment, unsigned char genre) {
    auto field = [](std::string s, std::size_t width) {
        s.resize(width, '\0');
        return s;
    };
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + field(comment, 30) +
           std::string(1, static_cast<char>(genre));
}

const std::string Mpeg1At128k44100("\xFF\xFB\x90\x00", 4);
const std::string Mpeg2At64k22050("\xFF\xF3\x80\x00", 4);

std::string deploymentText(const std::string& serviceHost) {
    return "DefaultServiceHost=" + serviceHost +
           "\nFallbackServiceAddress=127.0.0.1\nUpdateMirrorHost=" + serviceHost +
           "\nReplyNotice=Tolvane Dovrel system test reply notice.\n"
           "FormNotice=Tolvane%20Dovrel%20library%20test\nScrambleKeyB=" + KeyB +
           "\nGuestPassword=Kestrel\nBrowserCommand=/bin/true\nAdminToken=" + AdminToken + "\n";
}

// The stored password form: bytes XORed with ScrambleKeyB, as decimals joined by ",".
std::string storedPassword(const std::string& password) {
    std::string out;
    for (std::size_t i = 0; i < password.size(); ++i) {
        int key = std::stoi(KeyB.substr(2 * (i % 10), 2), nullptr, 16);
        if (i) out += ',';
        out += std::to_string(static_cast<unsigned char>(password[i]) ^ key);
    }
    return out;
}

class LibrarySystem : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) {
            if (client) std::cerr << "--- client output ---\n" << client->output();
            if (service) std::cerr << "--- service output ---\n" << service->output();
        }
        client.reset();
        service.reset();
    }

    void startService() {
        writeFile(dir.file("service.ini"), deploymentText("127.0.0.1:1"));
        service = std::make_unique<Child>(
            std::vector<std::string>{serviceBinary, "--listen", "127.0.0.1:0", "--db", dir.file("service.db"),
                                     "--deployment", dir.file("service.ini"), "--add-member", "alice:right-pw"},
            std::vector<std::string>{});
        ASSERT_TRUE(service->waitFor("listening on ", 30000));
        std::string out = service->output();
        std::size_t at = out.find("listening on ") + 13;
        std::string addr = out.substr(at, out.find('\n', at) - at);
        port = std::stoi(addr.substr(addr.rfind(':') + 1));
    }

    // The registry key of a user who has been through the options: shares only `shared`.
    void prepareRegistry(const std::string& home, const std::string& shared, const std::string& downloads) {
        tdv::platform::RegistryKey key(home + "/registry", "Software\\Tolvane\\Dovrel");
        ASSERT_TRUE(key.create());
        ASSERT_TRUE(key.open());
        ASSERT_TRUE(key.setAll({{"ConnType", "DSL"},
                                {"DloadDir", downloads},
                                {"UloadDir", shared},
                                {"TolverID", "alice"},
                                {"TolverPW", storedPassword("right-pw")},
                                {"AlwaysAsk", "0"},
                                {"ShareAll", "0"},
                                {"MP3s", "1"},
                                {"Sounds", "1"},
                                {"Images", "1"},
                                {"Video", "1"},
                                {"SimulX", "3"},
                                {"ChatAccept", "1"},
                                {"LoadWithWindows", "1"},
                                {"UloadAllDir", ""},
                                {"UloadAllDirTypes", ""}}));
    }

    void startClient(const std::string& home) {
        std::filesystem::create_directories(dir.file("runtime"));
        std::filesystem::permissions(dir.file("runtime"), std::filesystem::perms::owner_all);
        writeFile(dir.file("client.ini"), deploymentText("127.0.0.1:" + std::to_string(port)));
        client = std::make_unique<Child>(
            std::vector<std::string>{clientBinary, "--home", home, "--deployment", dir.file("client.ini"),
                                     "--echo-history", "--time-scale=0.01", "none"},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + dir.file("runtime"), "XDG_CONFIG_HOME=" + dir.file("config"),
                                     "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=offscreen"});
    }

    std::optional<std::string> adminGet(const std::string& path) {
        httplib::Client cli("127.0.0.1", port);
        cli.set_connection_timeout(5);
        auto res = cli.Get(path, httplib::Headers{{"X-Admin-Token", AdminToken}});
        if (!res || res->status != 200) return std::nullopt;
        return res->body;
    }

    tdv::test::TempDir dir;
    std::unique_ptr<Child> service;
    std::unique_ptr<Child> client;
    int port = 0;
};

TEST_F(LibrarySystem, SharesThePreparedFolder) {
    startService();
    const std::string home = dir.file("home");
    const std::string shared = dir.file("shared");
    const std::string downloads = home + "/Downloads";
    std::filesystem::create_directories(downloads);

    writeSparse(shared + "/a.mp3", Mpeg2At64k22050, 500000);
    writeSparse(shared + "/b song.mp3", Mpeg1At128k44100, 600000,
                id3v1("Hello & 'World'", "Band", "First Album", "1999", "100% fine", 12));
    writeSparse(shared + "/notes.txt", "not media", 9);
    writeSparse(shared + "/pic.jpg", "\xFF\xD8\xFF", 200000);
    writeSparse(shared + "/short.mp3", Mpeg1At128k44100, 1000);   // below the MP3 minimum
    writeSparse(shared + "/small.jpg", "\xFF\xD8\xFF", 1000);     // below the media minimum
    writeSparse(shared + "/sub/c.mp3", std::string(10, '\0') + Mpeg1At128k44100, 700000,
                id3v1("Third", "Other", "", "2001", "", 255));
    writeSparse(shared + "/Temp/x.mp3", Mpeg1At128k44100, 600000);  // not a drive root's Temp: shared

    prepareRegistry(home, shared, downloads);
    startClient(home);
    ASSERT_TRUE(client->waitFor("You are Logged in as alice"));
    ASSERT_TRUE(client->waitFor("You are Sharing 5 Files"));

    auto shares = lines(adminGet("/admin/shares?member=alice").value_or(""));
    const std::vector<std::string> expected{
        "x.mp3\t" + shared + "/Temp\t600000\t44100\t128\t0\t\t\t\t\t",  // "Temp" sorts before "a"
        "a.mp3\t" + shared + "\t500000\t22050\t64\t0\t\t\t\t\t",
        "b song.mp3\t" + shared + "\t600000\t44100\t128\t12\tHello & 'World'\tBand\tFirst Album\t100%25 fine\t1999",
        "c.mp3\t" + shared + "/sub\t700000\t44100\t128\t255\tThird\tOther\t\t\t2001",
        "pic.jpg\t" + shared + "\t200000\tI",
    };
    EXPECT_EQ(shares, expected);

    // The client shares something, so its leech report says FALSE.
    auto sessions = lines(adminGet("/admin/sessions").value_or(""));
    ASSERT_EQ(sessions.size(), 1u);
    const std::string sessionId = sessions[0].substr(6, sessions[0].rfind(' ') - 6);
    EXPECT_TRUE(eventually([&] { return adminGet("/admin/leech?session=" + sessionId).value_or("") == "FALSE"; }))
        << adminGet("/admin/leech?session=" + sessionId).value_or("(no answer)");

    // The share library was saved in the program folder.
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(home + "/tdvCache.dat"); }));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc >= 3) {
        clientBinary = argv[1];
        serviceBinary = argv[2];
    }
    if (clientBinary.empty() || serviceBinary.empty()) {
        std::fprintf(stderr, "usage: %s CLIENT SERVICE\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
