#include "FakeService.h"
#include "ServiceTestEnv.h"
#include "service/Heartbeat.h"
#include "service/Session.h"
#include "support/TempDir.h"

#include <atomic>
#include <fstream>
#include <sys/stat.h>

using namespace tdv;
using namespace tdv::test;

namespace {

constexpr const char* Optimal = "/stuff/GetOptimalServer.asp";
constexpr const char* LoginPage = "/stuff/tdv/MP3login.asp";
constexpr const char* LogoutPage = "/stuff/tdv/MP3logout.asp";
constexpr const char* BeatPage = "/stuff/tdv/MP3heartbeat.asp";
const std::string QuietBeat = "HB?\n1.65?No?1.00?0?No?0?";

class CountingWindow : public core::WindowOps {
public:
    explicit CountingWindow(int listedFor) : listedFor_(listedFor) {}
    bool hasListedTransfers() override { return calls++ < listedFor_; }
    std::atomic<int> calls{0};

private:
    int listedFor_;
};

// The main site answers the optimal-server question and names a second host, which
// carries the session; both log into one event list.
class SessionTest : public ServiceTestBase {
protected:
    void SetUp() override {
        ServiceTestBase::SetUp();
        pointServiceAt(site.host());
        site.script(Optimal, {TestReplyNotice + "1.65?No?1.00?" + session.host() + "?"});
        session.script(LoginPage, {"Good?sess-1"});
        session.script(BeatPage, {QuietBeat});
        core::SessionValues& s = core::session();
        s.ConnectionSpeed = "DSL";
        s.memberName = "alice";
        s.memberPassword = "secret";
        settings_->settings.ChatAccept = true;

        service::LibraryHooks hooks;
        hooks.rebuildLibrary = [this] { log.add("rebuild"); };
        hooks.uploadShareList = [this] {
            log.add("upload");
            return failUploads-- <= 0;
        };
        hooks.sharedFileCount = [this] { return shared.load(); };
        hooks.sendLeechReport = [this](bool leech) { log.add(leech ? "leech" : "sharing"); };
        service::setLibraryHooks(hooks);
        service::setPeerListener(
            [this] {
                log.add("listen");
                return service::PeerListenerResult{true, "10.1.2.3", 6001, false};
            },
            [this] { log.add("close listener"); });
    }

    bool historyHas(const std::string& line) {
        return eventually([&] { return history.contains(line); });
    }

    EventLog log;
    FakeService site{&log, "site:"};
    FakeService session{&log};
    std::atomic<int> failUploads{0};  // that many uploads fail first
    std::atomic<int> shared{3};
};

TEST_F(SessionTest, SessionLogsInOnTheNamedHostBeatsAndShares) {
    service::startSessionThread();
    ASSERT_TRUE(historyHas("You are Sharing 3 Files\r\n"));
    ASSERT_TRUE(eventually([&] { return session.count(BeatPage) >= 2; }));

    EXPECT_TRUE(history.contains("You are Logged in as alice\r\n"));
    auto optimal = site.requests(Optimal);
    ASSERT_EQ(optimal.size(), 1u);
    EXPECT_EQ(optimal[0].body, "Info=Tolvane%20Dovrel%20form%20notice");
    EXPECT_EQ(site.count(LoginPage), 0) << "after the optimal server, requests go to the host it named";

    auto login = session.requests(LoginPage);
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].body,
              "IP=10.1.2.3&Port=6001&Speed=DSL&TolvID=alice&TolvPW=secret&AcceptChat=1&behindFW=0&Version=1.65a");
    EXPECT_EQ(session.requests(BeatPage)[0].target, std::string(BeatPage) + "?UserID=sess-1");
    EXPECT_EQ(core::session().sessionUserId, "sess-1");
    EXPECT_FALSE(core::session().isLoggedOut());
    EXPECT_FALSE(service::leechMode());

    // listener, optimal server, login, then the library steps in their order.
    int listen = log.indexOf("listen"), opt = log.indexOf("site:GetOptimalServer"),
        in = log.indexOf("MP3login"), rebuild = log.indexOf("rebuild"), upload = log.indexOf("upload"),
        report = log.indexOf("sharing");
    EXPECT_LT(listen, opt);
    EXPECT_LT(opt, in);
    EXPECT_LT(in, rebuild);
    EXPECT_LT(rebuild, upload);
    EXPECT_LT(upload, report);
    EXPECT_EQ(log.count("leech"), 0);
}

TEST_F(SessionTest, NothingSharedSetsLeechModeAndTheFlagsTravelInTheForm) {
    shared = 0;
    settings_->settings.ChatAccept = false;
    service::setPeerListener({}, {});  // no listener: empty address and port, behind a firewall
    service::startSessionThread();
    ASSERT_TRUE(historyHas("You are Sharing 0 Files\r\n"));
    ASSERT_TRUE(eventually([&] { return log.count("leech") == 1; }));
    EXPECT_TRUE(service::leechMode());
    EXPECT_EQ(session.requests(LoginPage).at(0).body,
              "IP=&Port=&Speed=DSL&TolvID=alice&TolvPW=secret&AcceptChat=0&behindFW=1&Version=1.65a");
}

TEST_F(SessionTest, RejectedMemberGoesOnAsVisitor) {
    session.script(LoginPage, {"Bad!?guest-7"});
    service::startSessionThread();
    ASSERT_TRUE(historyHas("Couldn't verify your TolvID and Password. Using 'Visitor' instead.\r\n"));
    ASSERT_TRUE(eventually([&] { return session.count(BeatPage) >= 1; }));
    EXPECT_FALSE(history.contains("You are Logged in as alice\r\n"));
    EXPECT_EQ(core::session().memberName, "Visitor");
    EXPECT_EQ(core::session().memberPassword, "guestpw");
    EXPECT_EQ(session.requests(BeatPage)[0].target, std::string(BeatPage) + "?UserID=guest-7");
    EXPECT_TRUE(settings_->settings.TolverID.empty()) << "the stored settings stay as they were";
}

TEST_F(SessionTest, LoginReplyWithoutMarkWaitsAndTriesAgainWithoutLogout) {
    session.script(LoginPage, {"Good", "Good", "Good?sess-2"});
    service::startSessionThread();
    ASSERT_TRUE(eventually([&] { return session.count(BeatPage) >= 1; }));
    EXPECT_EQ(session.count(LoginPage), 3);
    EXPECT_EQ(site.count(Optimal), 3) << "each attempt asks for the optimal server again";
    EXPECT_EQ(session.count(LogoutPage) + site.count(LogoutPage), 0) << "never logged in, so no logout";
    EXPECT_EQ(session.requests(BeatPage)[0].target, std::string(BeatPage) + "?UserID=sess-2");
    auto lines = history.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "You are Logged in as alice\r\n"), 1);
}

TEST_F(SessionTest, SessionIdTooLongIsAFailedLogin) {
    session.script(LoginPage, {"Good?" + std::string(45, 'x'), "Good?short"});
    service::startSessionThread();
    ASSERT_TRUE(eventually([&] { return session.count(BeatPage) >= 1; }));
    EXPECT_EQ(session.count(LoginPage), 2);
    EXPECT_EQ(core::session().sessionUserId, "short");
}

TEST_F(SessionTest, FailedUploadReconnectsAtOnce) {
    failUploads = 1;
    session.script(LoginPage, {"Good?first", "Good?second"});
    service::startSessionThread();
    ASSERT_TRUE(historyHas("You are Sharing 3 Files\r\n"));
    EXPECT_EQ(log.count("MP3login"), 2);
    EXPECT_EQ(log.count("upload"), 2);
    int firstLogout = log.indexOf("MP3logout");
    ASSERT_GE(firstLogout, 0);
    EXPECT_LT(log.indexOf("upload"), firstLogout);
    EXPECT_LT(firstLogout, log.indexOf("MP3login", 1));
    EXPECT_EQ(session.requests(LogoutPage).at(0).target, std::string(LogoutPage) + "?UserID=first");
    EXPECT_LT(log.indexOf("MP3login", 1), log.indexOf("sharing")) << "nothing reported for the failed session";
}

TEST_F(SessionTest, HeartbeatReconnectOrderLogsOutAndInAgain) {
    session.script(LoginPage, {"Good?first", "Good?second"});
    session.script(BeatPage, {"HB?\n1.65?No?1.00?1?No?0?", QuietBeat});
    service::startSessionThread();
    ASSERT_TRUE(eventually([&] {
        auto beats = session.requests(BeatPage);
        return !beats.empty() && beats.back().target == std::string(BeatPage) + "?UserID=second";
    }));
    int order = log.indexOf("MP3heartbeat");
    int out = log.indexOf("MP3logout");
    int close = log.indexOf("close listener");
    int again = log.indexOf("MP3login", 1);
    EXPECT_LT(order, out);
    EXPECT_LT(out, close) << "the ordered wait comes between logout and closing the listener";
    EXPECT_LT(close, again);
    EXPECT_EQ(session.requests(LogoutPage).at(0).target, std::string(LogoutPage) + "?UserID=first");
    EXPECT_EQ(log.count("listen"), 2) << "the listener is opened again for the new session";
}

TEST_F(SessionTest, TwoFailedBeatsInARowReconnect) {
    session.script(LoginPage, {"Good?first", "Good?second"});
    session.script(BeatPage, {"garbage", "garbage", QuietBeat});
    service::startSessionThread();
    ASSERT_TRUE(eventually([&] { return log.indexOf("MP3login", 1) >= 0; }));
    EXPECT_LT(log.indexOf("MP3heartbeat", 1), log.indexOf("MP3logout"));
    EXPECT_EQ(session.requests(LogoutPage).at(0).target, std::string(LogoutPage) + "?UserID=first");
}

TEST_F(SessionTest, SecondReconnectEndsAtOnceWhileOneWaitsForTheService) {
    DeadPort dead;
    pointServiceAt(dead.host());
    service::startReconnectThread(0);
    ASSERT_TRUE(eventually([] { return service::reconnectInProgress(); }));
    EXPECT_FALSE(service::ReconnectRoutine(0)) << "the guard turns the second one away";
    EXPECT_TRUE(service::reconnectInProgress()) << "the first one still waits";
    EXPECT_EQ(session.count(LoginPage), 0);

    // Once the service answers on that port, the first one goes on to log in.
    dead.release();
    FakeService late(&log, "late:", dead.port());
    ASSERT_EQ(late.port(), dead.port());
    late.script(Optimal, {TestReplyNotice + "1.65?No?1.00?" + session.host() + "?"});
    ASSERT_TRUE(eventually([&] { return session.count(LoginPage) == 1; }));
    ASSERT_TRUE(eventually([] { return !service::reconnectInProgress(); }));
}

TEST_F(SessionTest, OrderedReconnectWaitsForListedTransfersAtMost121Times) {
    struct Case {
        int listedFor;
        int expectedChecks;
    } cases[] = {{1000, 121}, {3, 4}, {0, 1}};
    platform::setTimeScale(0.0002);
    for (const auto& c : cases) {
        SCOPED_TRACE("listed for " + std::to_string(c.listedFor) + " checks");
        CountingWindow window(c.listedFor);
        core::setWindowOps(&window);
        std::atomic<int> checksAtClose{-1};
        service::setPeerListener([] { return service::PeerListenerResult{}; },
                                 [&] { checksAtClose = window.calls.load(); });
        core::session().setLoggedOut(false);
        core::session().sessionUserId = "old";
        // ServiceHost is still the main site here, so the logout goes there.
        int logoutsBefore = site.count(LogoutPage);
        EXPECT_TRUE(service::ReconnectRoutine(5));
        EXPECT_EQ(checksAtClose.load(), c.expectedChecks);
        EXPECT_EQ(window.calls.load(), c.expectedChecks) << "no check after the listener closed";
        EXPECT_EQ(site.count(LogoutPage), logoutsBefore + 1);
        EXPECT_EQ(site.requests(LogoutPage).back().target, std::string(LogoutPage) + "?UserID=old");
        service::setServiceHost(site.host());
        EXPECT_FALSE(core::session().isLoggedOut()) << "logged in again afterwards";
        core::setWindowOps(nullptr);
        platform::requestStop();
        ASSERT_TRUE(service::waitForServiceThreads(30000));
        platform::clearStop();
    }
}

TEST_F(SessionTest, NewOptionsReconnectWithAHistoryLine) {
    service::startSessionThread();
    ASSERT_TRUE(historyHas("You are Sharing 3 Files\r\n"));
    session.script(LoginPage, {"Good?after-options"});
    settings_->settings.ChatAccept = false;
    service::SendNewOptions();
    EXPECT_TRUE(history.contains("Sending new Options to Server...\r\n"));
    ASSERT_TRUE(eventually([&] { return session.count(LoginPage) == 2; }));
    EXPECT_EQ(session.count(LogoutPage), 1);
    EXPECT_NE(session.requests(LoginPage)[1].body.find("&AcceptChat=0&"), std::string::npos);
}

class StartPageTest : public SessionTest {
protected:
    // A browser that writes the address it was given to a file.
    std::string recordingBrowser() {
        std::string script = dir.file("browser.sh");
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << dir.file("opened") << "\n";
        ::chmod(script.c_str(), 0755);
        platform::Deployment d = platform::deployment();
        d.BrowserCommand = script;
        platform::setDeployment(d);
        return dir.file("opened");
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempDir dir;
};

TEST_F(StartPageTest, CarriesTheSessionIdOnlyWhenLoggedIn) {
    EXPECT_EQ(service::startPageAddress(true, "s1"), "http://" + site.host() + "/stuff/mp3start.asp?ID=s1");
    EXPECT_EQ(service::startPageAddress(false, "s1"), "http://" + site.host() + "/stuff/mp3start.asp");

    std::string opened = recordingBrowser();
    core::session().setLoggedOut(false);
    core::session().sessionUserId = "sess-9";
    service::startStartPageThread();
    ASSERT_TRUE(eventually([&] { return !contents(opened).empty(); }));
    EXPECT_EQ(contents(opened), "http://" + site.host() + "/stuff/mp3start.asp?ID=sess-9\n");
}

TEST_F(StartPageTest, OpensWithoutIdAfterTheLoginGraceWhenStillLoggedOut) {
    std::string opened = recordingBrowser();
    service::startStartPageThread();
    ASSERT_TRUE(eventually([&] { return !contents(opened).empty(); }));
    EXPECT_EQ(contents(opened), "http://" + site.host() + "/stuff/mp3start.asp\n");
}

}  // namespace
