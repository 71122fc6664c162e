// The real client, started as the user would: first instance, second instance with a
// ticket or without an argument, the automatic start at log-on, the first start.
#include "platform/RegistryStore.h"
#include "support/ChildProcess.h"
#include "support/SystemTestKit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

namespace tdv::test {
namespace {

namespace fs = std::filesystem;

constexpr int kStartBoundMs = 30000;  // generous: a loaded CI machine
constexpr int kExitBoundMs = 30000;
constexpr const char* kKeyA = "5a17c3e2094b8d6f1e70";  // the deployment's ScrambleKeyA

// A loopback TCP port: `listening` keeps a socket that accepts and closes every
// connection (a service that is up but answers nothing); otherwise the port is closed.
class LoopbackPort {
public:
    // Binding with port 0 lets the kernel pick a free port, and getsockname reads back which one
    // it was. For the closed variant the socket is then released, so port_ names a port on which
    // nothing of ours listens.
    explicit LoopbackPort(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (!listening) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        ::listen(fd_, 16);
        // The loop has no stop flag: it runs until accept fails, which the destructor brings
        // about.
        acceptor_ = std::thread([this] {
            while (true) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) break;
                ::close(c);
            }
        });
    }
    // The shutdown makes a blocked accept return with an error, so the thread leaves its loop and
    // the join can finish. A closed port has fd_ at -1 and no thread, so both steps are skipped.
    ~LoopbackPort() {
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RDWR);
            ::close(fd_);
        }
        if (acceptor_.joinable()) acceptor_.join();
    }
    unsigned port() const { return port_; }

private:
    int fd_ = -1;
    unsigned port_ = 0;
    std::thread acceptor_;
};

// Gives each test a private folder tree, a deployment whose hosts all lie on loopback, and a
// script in place of the browser. A test calls prepare() first, because the other helpers build on
// the paths it sets, then writes an init file or a registry where it needs one, and only then
// starts the client.
class ClientSystemTest : public ::testing::Test {
protected:
    // serviceUp: DefaultServiceHost accepts connections (reachable) instead of being closed.
    void prepare(bool serviceUp) {
        service_ = std::make_unique<LoopbackPort>(serviceUp);
        closed_ = std::make_unique<LoopbackPort>(false);
        home = root.file("home");
        for (const char* d : {"home", "user", "share"}) fs::create_directories(root.file(d));

        browserLog = root.file("browser.log");
        const std::string script = root.file("browser.sh");
        // The script appends its first argument as one line, so the log comes into being only when
        // a page is opened. The first-start test relies on that by checking that the file is
        // absent.
        writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browserLog + "'\n");
        ::chmod(script.c_str(), 0700);

        const std::string closedHost = "127.0.0.1:" + std::to_string(closed_->port());
        serviceHost = "127.0.0.1:" + std::to_string(service_->port());
        deployment = root.file("deployment.ini");
        // Only DefaultServiceHost can be reachable, depending on serviceUp; the other hosts share
        // one closed port, so connection attempts to them do not leave the machine.
        writeFile(deployment, deploymentText({{"DefaultServiceHost", serviceHost},
                                              {"FallbackServiceAddress", "127.0.0.1"},
                                              {"UpdateMirrorHost", closedHost},
                                              {"ProbeServerHost", closedHost},
                                              {"NapsterRedirectorHost", closedHost},
                                              {"NapigatorHost", closedHost},
                                              {"ScrambleKeyA", kKeyA},
                                              {"BrowserCommand", script}}));
    }

    // The installation's init file makes the first start ask nothing: no password, AlwaysAsk left as it is.
    void writeInitFile() {
        writeFile(home + "/tdvInit.txt", initFileText({.connType = "Dunno",
                                                       .downloads = home + "/Downloads",
                                                       .shared = root.file("share"),
                                                       .memberId = "Visitor",
                                                       .password = "",
                                                       .keyB = "",
                                                       .alwaysAskOff = false}));
    }

    std::string registryFile() const { return home + "/registry/Software/Tolvane/Dovrel.reg"; }

    void writeRegistry(const std::map<std::string, std::string>& values) {
        // prepare() creates home but not the folders below it, and the file cannot be written
        // without them.
        fs::create_directories(fs::path(registryFile()).parent_path());
        writeFile(registryFile(), platform::encodeRegistryFile(values));
    }

    // Settings as a completed setup would have left them, for tests that start without an init
    // file; only the value under test varies.
    std::map<std::string, std::string> registryValues(const std::string& loadWithWindows) {
        return {{"ConnType", "Dunno"},      {"DloadDir", home + "/Downloads"}, {"UloadDir", root.file("share")},
                {"TolverID", "Visitor"},    {"ShareAll", "0"},                 {"AlwaysAsk", "1"},
                {"LoadWithWindows", loadWithWindows}};
    }

    // The argument goes last, after the switches, and an empty one is left out altogether. The
    // switches are on by default because the tests look for the echoed history in the client's
    // standard output.
    std::unique_ptr<ChildProcess> start(const std::string& argument = {}, bool runningInstanceSwitches = true) {
        std::vector<std::string> args = {TDV_CLIENT_PATH, "--home", home, "--deployment", deployment};
        if (runningInstanceSwitches) {
            args.push_back("--echo-history");
            // At a scale of 0.01 the 90 seconds become 0.9.
            args.push_back("--time-scale=0.01");  // the start page's 90-second login wait
        }
        if (!argument.empty()) args.push_back(argument);
        std::vector<std::string> env = clientEnvironment(root.path());
        // A folder apart from the one given with --home, so the client does not see the home of
        // the account running the tests.
        env.push_back("HOME=" + root.file("user"));
        auto p = std::make_unique<ChildProcess>(args, env);
        EXPECT_TRUE(p->started()) << TDV_CLIENT_PATH;
        return p;
    }

    // Starts the running instance and waits until its window exists.
    std::unique_ptr<ChildProcess> startRunning() {
        // The wait also ends when the process dies, so a crash at startup fails at once and not
        // after the full 30 seconds. The check after it tells the two outcomes apart. An EXPECT
        // here does not end the calling test, which is why callers assert running() again.
        auto p = start();
        EXPECT_TRUE(eventually([&] { return p->output().find("Initializing\n") != std::string::npos || !p->running(); },
                              kStartBoundMs))
            << p->errors();
        EXPECT_TRUE(p->running()) << "stdout: " << p->output() << "\nstderr: " << p->errors();
        return p;
    }

    // Declared before the ports and so destroyed after them; the processes are locals of the test
    // body and are gone before either.
    TempDir root;
    std::string home, deployment, browserLog, serviceHost;
    std::unique_ptr<LoopbackPort> service_, closed_;
};

TEST_F(ClientSystemTest, SecondInstanceHandsItsTicketToTheDownloadFlow) {
    prepare(false);
    writeInitFile();
    auto running = startRunning();
    ASSERT_TRUE(running->running());

    // An entry whose name would leave the download folder is passed over; the entry after
    // it, for a member who has logged out, reaches the dispatcher.
    const std::string ticketPath = root.file("download.tdm");
    writeFile(ticketPath, downloadListTicket({{0, "\\music?../escape.mp3?10.0.0.9?6699?1000?x?77?44100?128"},
                                              {3, "gone"}},
                                             kKeyA));
    auto second = start(ticketPath, false);
    EXPECT_EQ(second->waitForExit(kExitBoundMs), std::optional<int>(0)) << second->errors();
    EXPECT_FALSE(fs::exists(ticketPath)) << "the ticket file is deleted once read";
    EXPECT_EQ(second->output().find("Initializing"), std::string::npos) << "a second instance opens no window";

    const std::string line = "User with the requested song has logged out!\n";
    EXPECT_TRUE(eventually([&] { return running->output().find(line) != std::string::npos; }, kStartBoundMs))
        << running->output();
    EXPECT_FALSE(fs::exists(home + "/Tickets")) << "tickets are acted on, not kept";
    EXPECT_TRUE(running->running());
}

// Another local user (nobody, through setpriv) cannot hand the client a ticket: the
// folder keeps it out, and where the folder's modes were opened by mistake the client
// still refuses it from its credentials, unread, with a history line. The user's own
// second instance goes on working.
TEST_F(ClientSystemTest, ATicketFromAnotherUserIsRefusedAndTheUsersOwnIsTaken) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a ticket over as another user needs root for setpriv";
    prepare(false);
    writeInitFile();
    auto running = startRunning();
    ASSERT_TRUE(running->running());

    const std::string ticket = downloadListTicket({{3, "gone"}}, kKeyA);
    std::string message(10, '\0');
    std::to_string(ticket.size()).copy(message.data(), 9);
    const std::string messageFile = root.file("message");
    writeFile(messageFile, message + ticket);
    ::chmod(messageFile.c_str(), 0644);
    const std::string folder = root.file("runtime/tolvane-dovrel");
    const std::string socket = folder + "/command.sock";
    // The window comes before the channel: wait for the socket.
    ASSERT_TRUE(eventually([&] { return fs::exists(socket); }, kStartBoundMs)) << "the client listens elsewhere";
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    // Only the way to the message is opened to other users: the test's folder and the
    // run-time folder stay unreadable to them.
    ::chmod(root.path().c_str(), 0711);
    ::chmod(root.file("runtime").c_str(), 0711);

    auto sendAsNobody = [&] {
        auto p = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
            "exec socat -t 5 - UNIX-CONNECT:" + socket + " < " + messageFile});
        const auto status = p->waitForExit(kExitBoundMs);
        return std::make_pair(status, p->output());
    };
    const std::string refused = "Refused a command from another user (uid 65534)\n";
    const std::string taken = "User with the requested song has logged out!\n";

    // As the client made it, the folder lets nobody else reach the socket.
    const auto [closedStatus, closedOutput] = sendAsNobody();
    EXPECT_NE(closedStatus, std::optional<int>(0)) << "another user connected through the private folder";
    EXPECT_EQ(closedOutput, "");

    // Opened by mistake: the credentials still decide.
    ::chmod(folder.c_str(), 0711);
    ::chmod(socket.c_str(), 0666);
    // socat's status depends on whether the close beat its writes, so only what it got counts.
    const auto openOutput = sendAsNobody().second;
    EXPECT_EQ(openOutput, "") << "another user's ticket was answered";
    EXPECT_TRUE(eventually([&] { return running->output().find(refused) != std::string::npos; }, kStartBoundMs))
        << running->output();
    EXPECT_EQ(running->output().find(taken), std::string::npos) << "another user's ticket was handled";

    const std::string ticketPath = root.file("own.tdm");
    writeFile(ticketPath, ticket);
    auto second = start(ticketPath, false);
    EXPECT_EQ(second->waitForExit(kExitBoundMs), std::optional<int>(0)) << second->errors();
    EXPECT_TRUE(eventually([&] { return running->output().find(taken) != std::string::npos; }, kStartBoundMs))
        << running->output();
    EXPECT_TRUE(running->running());
}

TEST_F(ClientSystemTest, SecondInstanceWithoutArgumentOpensTheStartPage) {
    // The service has to accept connections here, unlike in the other tests.
    prepare(true);
    writeInitFile();
    auto running = startRunning();
    ASSERT_TRUE(running->running());

    auto second = start({}, false);
    EXPECT_EQ(second->waitForExit(kExitBoundMs), std::optional<int>(0)) << second->errors();
    EXPECT_EQ(second->output().find("Initializing"), std::string::npos);

    // The address carries the port picked for this run, so a match shows that the host came from
    // the deployment file. The line feed at the end is the one the script adds and rules out a
    // longer address.
    const std::string expected = "http://" + serviceHost + "/stuff/mp3start.asp\n";
    EXPECT_TRUE(eventually([&] { return readFile(browserLog).find(expected) != std::string::npos; }, 60000))
        << "browser log: " << readFile(browserLog) << "\nclient: " << running->output();
    EXPECT_TRUE(running->running());
}

struct LogOnCase {
    const char* loadWithWindows;
    bool starts;
};
// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter, in
// place of a dump of the struct's bytes.
void PrintTo(const LogOnCase& c, std::ostream* os) { *os << "LoadWithWindows=" << c.loadWithWindows; }

class LogOnStartTest : public ClientSystemTest, public ::testing::WithParamInterface<LogOnCase> {};

TEST_P(LogOnStartTest, NoneFollowsLoadWithWindows) {
    prepare(false);
    // Written before the start and without an init file, so the client finds existing settings and
    // LoadWithWindows alone decides the outcome.
    writeRegistry(registryValues(GetParam().loadWithWindows));
    auto client = start("none");
    // With "0" the process has to end by itself with status 0; still running after the bound
    // leaves waitForExit empty and fails the comparison.
    if (!GetParam().starts) {
        EXPECT_EQ(client->waitForExit(kExitBoundMs), std::optional<int>(0)) << client->errors();
        EXPECT_EQ(client->output().find("Initializing"), std::string::npos) << "no window";
        return;
    }
    // A normal start; "none" names no ticket file and is ignored.
    EXPECT_TRUE(eventually([&] { return client->output().find("Initializing\n") != std::string::npos; }, kStartBoundMs))
        << client->errors();
    EXPECT_TRUE(client->running());
}

INSTANTIATE_TEST_SUITE_P(LoadWithWindows, LogOnStartTest,
                         ::testing::Values(LogOnCase{"0", false}, LogOnCase{"1", true}),
                         [](const ::testing::TestParamInfo<LogOnCase>& info) {
                             // Becomes the last part of the test name, as in
                             // LoadWithWindows/LogOnStartTest.NoneFollowsLoadWithWindows/Off.
                             // GoogleTest needs these names to be unique, so a further case with
                             // the same starts value would clash.
                             return std::string(info.param.starts ? "On" : "Off");
                         });

TEST_F(ClientSystemTest, FirstStartWithTheInitFileAsksNothing) {
    prepare(false);
    writeInitFile();
    // Checks the precondition: without a registry file this counts as a first start.
    ASSERT_FALSE(fs::exists(registryFile()));
    auto running = startRunning();
    ASSERT_TRUE(running->running());
    EXPECT_FALSE(fs::exists(home + "/tdvInit.txt")) << "the init file is used once";
    // The probe file follows the window (it marks the first start).
    EXPECT_TRUE(eventually([&] { return fs::exists(home + "/tdvinit.html"); }, kStartBoundMs));

    auto values = platform::decodeRegistryFile(readFile(registryFile()));
    // Has to be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ((*values)["DloadDir"], home + "/Downloads");
    // rfind with position 0 returns 0 only when the value begins with the share folder, so text
    // after it is accepted; DloadDir above has to match exactly.
    EXPECT_EQ((*values)["UloadDir"].rfind(root.file("share"), 0), 0u) << (*values)["UloadDir"];
    EXPECT_EQ((*values)["ShareAll"], "0");
    EXPECT_FALSE(fs::exists(browserLog)) << "no start page at the very first start";
}

TEST_F(ClientSystemTest, UnknownSwitchEndsWithStatus2AndAMessage) {
    prepare(false);
    // The bad switch is passed in the place of the ticket argument, and the history switches are
    // left out so that it is the only one in question.
    auto client = start("--no-such-switch", false);
    EXPECT_EQ(client->waitForExit(kExitBoundMs), std::optional<int>(2));
    // The message has to name the offending switch, not merely report a failure.
    EXPECT_NE(client->errors().find("--no-such-switch"), std::string::npos) << client->errors();
    EXPECT_EQ(client->output().find("Initializing"), std::string::npos);
    EXPECT_FALSE(fs::exists(home + "/tdvinit.html")) << "nothing started";
}

}  // namespace
}  // namespace tdv::test
