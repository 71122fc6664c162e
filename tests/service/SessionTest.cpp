#include "support/FakeService.h"
#include "ServiceTestEnv.h"
#include "service/session/Heartbeat.h"
#include "service/session/Session.h"
#include "support/TempDir.h"

#include <atomic>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace tdv;
using namespace tdv::test;

namespace {

constexpr const char* Optimal = "/stuff/GetOptimalServer.asp";
constexpr const char* LoginPage = "/stuff/tdv/MP3login.asp";
constexpr const char* LogoutPage = "/stuff/tdv/MP3logout.asp";
constexpr const char* BeatPage = "/stuff/tdv/MP3heartbeat.asp";
// A beat that asks for nothing. The number after 1.00 is the one a test below changes from 0 to 1
// to order a reconnect.
const std::string QuietBeat = "HB?\n1.65?No?1.00?0?No?0?";

// The main site answers the optimal-server question and names a second host, which
// carries the session; both log into one event list.
class SessionTest : public ServiceTestBase {
protected:
    void SetUp() override {
        ServiceTestBase::SetUp();
        pointServiceAt(site.host());
        // The reply opens with the same notice that pointServiceAt put into the deployment, and
        // its last field names the host that the login and the beats then go to.
        site.script(Optimal, {TestReplyNotice + "1.65?No?1.00?" + service.host() + "?"});
        service.script(LoginPage, {"Good?sess-1"});
        service.script(BeatPage, {QuietBeat});
        // These three values come back in the login form as Speed, TolvID and TolvPW.
        values.setIdentity({"DSL", "alice", "secret"});
        editSettings([](core::Settings& s) { s.ChatAccept = true; });

        fakes.onRebuild = [this] { log.add("rebuild"); };
        fakes.onUpload = [this] {
            log.add("upload");
            // The old value is compared before it is lowered. From 0 the first upload succeeds at
            // once; from 1 the first sees 1 and fails, the second sees 0 and succeeds. Further
            // calls go below zero and keep succeeding.
            return failUploads-- <= 0;
        };
        // Reads the counter at call time, so a test can still change it after SetUp.
        fakes.onCount = [this] { return shared.load(); };
        fakes.onLeechReport = [this](bool leech) { log.add(leech ? "leech" : "sharing"); };
        fakes.onOpenListener = [this] {
            log.add("listen");
            // The fields are whether it opened, the address, the port and whether a firewall is in
            // front; the last three become IP, Port and behindFW in the login form.
            return service::PeerListenerResult{true, "10.1.2.3", 6001, false};
        };
        fakes.onCloseListener = [this] { log.add("close listener"); };
    }

    // Moves the clock while it looks for the line, since the session may be sitting in a wait
    // before it writes it. The result is false if the line does not turn up.
    bool historyHas(const std::string& line) {
        return clock.runUntil([&] { return history.contains(line); });
    }

    // Declared before the two services because they hold its address, so it is built first and
    // destroyed last. The base class's TearDown waits for the session's threads while these
    // members still exist, which matters because the callbacks from SetUp use them.
    EventLog log;
    FakeService site{&log, "site:"};
    FakeService service{&log};
    // Atomic, like the counter below, because the test sets it while callbacks read it on the
    // session's threads.
    std::atomic<int> failUploads{0};  // that many uploads fail first
    std::atomic<int> shared{3};
};

TEST_F(SessionTest, OneSharedFileIsCountedInTheSingular) {
    shared = 1;
    session->startSessionThread();
    ASSERT_TRUE(historyHas("You are Sharing 1 File\r\n"));
    EXPECT_FALSE(history.contains("You are Sharing 1 Files"));
}

TEST_F(SessionTest, SessionLogsInOnTheNamedHostBeatsAndShares) {
    session->startSessionThread();
    ASSERT_TRUE(historyHas("You are Sharing 3 Files\r\n"));
    // A second beat shows that the heartbeat goes on by itself after the first.
    ASSERT_TRUE(clock.runUntil([&] { return service.count(BeatPage) >= 2; }));

    EXPECT_TRUE(history.contains("You are Logged in as alice\r\n"));
    auto optimal = site.requests(Optimal);
    ASSERT_EQ(optimal.size(), 1u);
    // This is the deployment's form notice with its spaces written as %20, not as plus signs.
    EXPECT_EQ(optimal[0].body, "Info=Tolvane%20Dovrel%20form%20notice");
    EXPECT_EQ(site.count(LoginPage), 0) << "after the optimal server, requests go to the host it named";

    auto login = service.requests(LoginPage);
    ASSERT_EQ(login.size(), 1u);
    // The listener supplies IP, Port and behindFW, the identity supplies Speed, TolvID and TolvPW,
    // and ChatAccept, set to true in SetUp, becomes AcceptChat=1. Comparing the whole body also
    // fixes the order of the fields.
    EXPECT_EQ(login[0].body,
              "IP=10.1.2.3&Port=6001&Speed=DSL&TolvID=alice&TolvPW=secret&AcceptChat=1&behindFW=0&Version=1.65a");
    // The id is the part of the login reply after the question mark: "Good?sess-1" gives sess-1.
    EXPECT_EQ(service.requests(BeatPage)[0].target, std::string(BeatPage) + "?UserID=sess-1");
    EXPECT_EQ(values.sessionUserId(), "sess-1");
    EXPECT_FALSE(values.isLoggedOut());
    EXPECT_FALSE(session->leechMode());
    EXPECT_EQ(fakes.savedTicketChecks.load(), 1) << "a saved ticket is looked at after the login";

    // listener, optimal server, login, then the library steps in their order.
    EXPECT_TRUE(log.before("listen", "site:GetOptimalServer"));
    EXPECT_TRUE(log.before("site:GetOptimalServer", "MP3login"));
    EXPECT_TRUE(log.before("MP3login", "rebuild"));
    EXPECT_TRUE(log.before("rebuild", "upload"));
    EXPECT_TRUE(log.before("upload", "sharing"));
    EXPECT_EQ(log.count("leech"), 0);
}

TEST_F(SessionTest, NothingSharedSetsLeechModeAndTheFlagsTravelInTheForm) {
    shared = 0;
    editSettings([](core::Settings& s) { s.ChatAccept = false; });
    // The listener could not be opened: the address it resolved, port 0, behind a firewall.
    fakes.onOpenListener = [] { return service::PeerListenerResult{false, "10.9.8.7", 0, true}; };
    session->startSessionThread();
    ASSERT_TRUE(historyHas("You are Sharing 0 Files\r\n"));
    // The report gets its own wait, so the test does not depend on whether it comes before or
    // after the history line.
    ASSERT_TRUE(clock.runUntil([&] { return log.count("leech") == 1; }));
    EXPECT_TRUE(session->leechMode());
    EXPECT_EQ(service.requests(LoginPage).at(0).body,
              "IP=10.9.8.7&Port=0&Speed=DSL&TolvID=alice&TolvPW=secret&AcceptChat=0&behindFW=1&Version=1.65a");
}

TEST_F(SessionTest, RejectedMemberGoesOnAsVisitor) {
    // A refusal carries an id as well. The session carries on with guest-7 and swaps the identity
    // for Visitor with the deployment's guest password, without a second login being needed for
    // the beats.
    service.script(LoginPage, {"Bad!?guest-7"});
    session->startSessionThread();
    ASSERT_TRUE(historyHas("Couldn't verify your TolvID and Password. Using 'Visitor' instead.\r\n"));
    ASSERT_TRUE(clock.runUntil([&] { return service.count(BeatPage) >= 1; }));
    EXPECT_FALSE(history.contains("You are Logged in as alice\r\n"));
    EXPECT_EQ(values.identity().memberName, "Visitor");
    EXPECT_EQ(values.identity().memberPassword, "guestpw");
    EXPECT_EQ(service.requests(BeatPage)[0].target, std::string(BeatPage) + "?UserID=guest-7");
    EXPECT_TRUE(settings->current()->settings.TolverID.empty()) << "the stored settings stay as they were";
}

TEST_F(SessionTest, LoginReplyWithoutMarkWaitsAndTriesAgainWithoutLogout) {
    // The first two replies lack the question mark and so hold no id; the third brings sess-2.
    service.script(LoginPage, {"Good", "Good", "Good?sess-2"});
    session->startSessionThread();
    ASSERT_TRUE(clock.runUntil([&] { return service.count(BeatPage) >= 1; }));
    EXPECT_EQ(service.count(LoginPage), 3);
    EXPECT_EQ(site.count(Optimal), 3) << "each attempt asks for the optimal server again";
    EXPECT_EQ(service.count(LogoutPage) + site.count(LogoutPage), 0) << "never logged in, so no logout";
    EXPECT_EQ(service.requests(BeatPage)[0].target, std::string(BeatPage) + "?UserID=sess-2");
    auto lines = history.lines();
    // The two failed attempts must not announce a login, so the line may appear just once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "You are Logged in as alice\r\n"), 1);
}

TEST_F(SessionTest, SessionIdTooLongIsAFailedLogin) {
    // An id of 45 characters is refused, not cut to fit: the session logs in again and takes
    // "short" from the next reply.
    service.script(LoginPage, {"Good?" + std::string(45, 'x'), "Good?short"});
    session->startSessionThread();
    ASSERT_TRUE(clock.runUntil([&] { return service.count(BeatPage) >= 1; }));
    EXPECT_EQ(service.count(LoginPage), 2);
    EXPECT_EQ(values.sessionUserId(), "short");
}

TEST_F(SessionTest, FailedUploadReconnectsAtOnce) {
    // Set before the start so that the first session's upload fails and the second one's succeeds.
    failUploads = 1;
    service.script(LoginPage, {"Good?first", "Good?second"});
    session->startSessionThread();
    ASSERT_TRUE(historyHas("You are Sharing 3 Files\r\n"));
    EXPECT_EQ(log.count("MP3login"), 2);
    EXPECT_EQ(log.count("upload"), 2);
    EXPECT_TRUE(log.before("upload", "MP3logout"));
    // The first logout has to come before the second login, hence the occurrences 0 and 1.
    EXPECT_TRUE(log.before("MP3logout", "MP3login", 0, 1));
    EXPECT_EQ(service.requests(LogoutPage).at(0).target, std::string(LogoutPage) + "?UserID=first");
    // Compares the second login with the first "sharing" report. A report made for the failed
    // session would stand before that login.
    EXPECT_TRUE(log.before("MP3login", "sharing", 1, 0)) << "nothing reported for the failed session";
}

TEST_F(SessionTest, HeartbeatReconnectOrderLogsOutAndInAgain) {
    service.script(LoginPage, {"Good?first", "Good?second"});
    // The first beat carries the order to reconnect, and the quiet one after it keeps the new
    // session from being ordered away again.
    service.script(BeatPage, {"HB?\n1.65?No?1.00?1?No?0?", QuietBeat});
    session->startSessionThread();
    ASSERT_TRUE(clock.runUntil([&] {
        auto beats = service.requests(BeatPage);
        // The id in the beat's address tells which session sent it, so the wait ends once the
        // second session is beating. The check for an empty list protects back() before the first
        // beat has arrived.
        return !beats.empty() && beats.back().target == std::string(BeatPage) + "?UserID=second";
    }));
    EXPECT_TRUE(log.before("MP3heartbeat", "MP3logout"));
    EXPECT_TRUE(log.before("MP3logout", "close listener"))
        << "the ordered wait comes between logout and closing the listener";
    EXPECT_TRUE(log.before("close listener", "MP3login", 0, 1));
    EXPECT_EQ(service.requests(LogoutPage).at(0).target, std::string(LogoutPage) + "?UserID=first");
    EXPECT_EQ(log.count("listen"), 2) << "the listener is opened again for the new session";
}

TEST_F(SessionTest, OneFailedBeatBetweenGoodOnesNeverReconnects) {
    // Three failures in total, but no two in a row: a good beat has to set the count of failures
    // back. Waiting for eight beats takes the test past the last of them.
    service.script(BeatPage, {"garbage", QuietBeat, "garbage", QuietBeat, "garbage", QuietBeat});
    session->startSessionThread();
    ASSERT_TRUE(clock.runUntil([&] { return service.count(BeatPage) >= 8; }));
    EXPECT_EQ(log.count("MP3logout"), 0);
    EXPECT_EQ(log.count("MP3login"), 1);
}

TEST_F(SessionTest, TwoFailedBeatsInARowReconnect) {
    service.script(LoginPage, {"Good?first", "Good?second"});
    service.script(BeatPage, {"garbage", "garbage", QuietBeat});
    session->startSessionThread();
    ASSERT_TRUE(clock.runUntil([&] { return log.count("MP3login") >= 2; }));
    // Both failed beats came before the logout: a reconnect after the first would put
    // the second beat after it.
    EXPECT_TRUE(log.before("MP3heartbeat", "MP3logout", 1, 0));
    EXPECT_EQ(log.count("MP3logout"), 1);
    EXPECT_EQ(service.requests(LogoutPage).at(0).target, std::string(LogoutPage) + "?UserID=first");
}

TEST_F(SessionTest, SecondReconnectEndsAtOnceWhileOneWaitsForTheService) {
    // The port is bound but does not listen, so connections fail while the number stays reserved
    // for the late service further down.
    DeadPort dead;
    pointServiceAt(dead.host());
    session->startReconnectThread(0);
    // The clock is not moved here, so the reconnect thread stays in its wait while the test looks
    // at the guard.
    ASSERT_TRUE(clock.waitForWaiters(1)) << "the reconnect waits for the service";
    ASSERT_TRUE(session->reconnectInProgress());
    // Called on the test's own thread, which is also the one that moves the clock. It has to
    // return at once, because nothing would end a wait in here.
    EXPECT_FALSE(session->ReconnectRoutine(0)) << "the guard turns the second one away";
    EXPECT_TRUE(session->reconnectInProgress()) << "the first one still waits";
    EXPECT_EQ(service.count(LoginPage), 0);

    // Once the service answers on that port, the first one goes on to log in.
    dead.release();
    FakeService late(&log, "late:", dead.port());
    ASSERT_EQ(late.port(), dead.port());
    // The late service answers the optimal-server question alone and names the usual session host,
    // so the login is counted there.
    late.script(Optimal, {TestReplyNotice + "1.65?No?1.00?" + service.host() + "?"});
    ASSERT_TRUE(clock.runUntil([&] { return service.count(LoginPage) == 1; }));
    ASSERT_TRUE(clock.runUntil([&] { return !session->reconnectInProgress(); }));
}

// A reconnect ordered for later runs on the heartbeat's thread; here on one of the test's.
TEST_F(SessionTest, OrderedReconnectWaitsForListedTransfersAtMost121Times) {
    struct Case {
        int listedFor;
        // The check that finds the list empty counts too: listed for 3 checks means three that say
        // yes and a fourth that says no, so 4. With 1000 the limit of 121 ends the waiting first.
        int expectedChecks;
    } cases[] = {{1000, 121}, {3, 4}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("listed for " + std::to_string(c.listedFor) + " checks");
        std::atomic<int> checks{0};
        // Starts at -1 so that a listener that was not closed shows up as a wrong number, not as
        // zero checks.
        std::atomic<int> checksAtClose{-1};
        fakes.onListed = [&] { return checks++ < c.listedFor; };
        fakes.onCloseListener = [&] { checksAtClose = checks.load(); };
        // The routine needs a session to log out of, so the test pretends to be logged in under
        // the id "old".
        values.setLoggedOut(false);
        values.setSessionUserId("old");
        // ServiceHost is still the main site here, so the logout goes there.
        int logoutsBefore = site.count(LogoutPage);
        std::atomic<bool> done{false};
        bool result = false;
        // ReconnectRoutine blocks on the manual clock, so it runs on a second thread while this
        // one moves time. The plain bool is read after the join, which makes its value visible
        // here.
        std::thread reconnect([&] {
            result = session->ReconnectRoutine(5);
            done = true;
        });
        ASSERT_TRUE(clock.runUntil([&] { return done.load(); }));
        reconnect.join();
        EXPECT_TRUE(result);
        EXPECT_EQ(checksAtClose.load(), c.expectedChecks);
        EXPECT_EQ(checks.load(), c.expectedChecks) << "no check after the listener closed";
        EXPECT_EQ(site.count(LogoutPage), logoutsBefore + 1);
        EXPECT_EQ(site.requests(LogoutPage).back().target, std::string(LogoutPage) + "?UserID=old");
        // The reconnect moved ServiceHost to the host that the optimal server named. It is set
        // back so that the next case's logout reaches the main site, where it is counted.
        values.setServiceHost(site.host());
        EXPECT_FALSE(values.isLoggedOut()) << "logged in again afterwards";
        // The new session's heartbeat ends before the next case.
        values.setLoggedOut(true);
        ASSERT_TRUE(clock.runUntil([&] { return !session->heartbeatRunning(); }));
    }
}

TEST_F(SessionTest, NewOptionsReconnectWithAHistoryLine) {
    session->startSessionThread();
    ASSERT_TRUE(historyHas("You are Sharing 3 Files\r\n"));
    // Scripted after the first login is over, so this reply goes to the second one.
    service.script(LoginPage, {"Good?after-options"});
    editSettings([](core::Settings& s) { s.ChatAccept = false; });
    session->SendNewOptions();
    // Checked without moving the clock: SendNewOptions writes the line before it returns.
    EXPECT_TRUE(history.contains("Sending new Options to Server...\r\n"));
    ASSERT_TRUE(clock.runUntil([&] { return service.count(LoginPage) == 2; }));
    EXPECT_EQ(service.count(LogoutPage), 1);
    // The second form carries the changed setting, so the login reads the settings afresh and does
    // not reuse the first form.
    EXPECT_NE(service.requests(LoginPage)[1].body.find("&AcceptChat=0&"), std::string::npos);
}

// A reconnect that clears the listener's values while the old session's heartbeat still
// beats and reads them: run under ThreadSanitizer, any unguarded value shows.
TEST_F(SessionTest, ReconnectWhileTheOldHeartbeatStillBeats) {
    std::atomic<int> opened{0};
    fakes.onOpenListener = [&] {
        const int n = ++opened;
        return service::PeerListenerResult{true, "10.0.0." + std::to_string(n), static_cast<std::uint16_t>(6000 + n),
                                           n % 2 == 0};
    };
    service.script(LoginPage, {"Good?a", "Good?b", "Good?c", "Good?d"});
    session->startSessionThread();
    ASSERT_TRUE(clock.runUntil([&] { return service.count(BeatPage) >= 1; }));
    // A reconnect that starts while another is in progress is turned away, so the number that
    // really run depends on timing. The wait below therefore asks for two logins, although four
    // replies are scripted.
    for (int i = 0; i < 3; ++i) session->startReconnectThread(0);
    ASSERT_TRUE(clock.runUntil([&] { return service.count(LoginPage) >= 2 && service.count(BeatPage) >= 4; }));
    EXPECT_GE(opened.load(), 1);
}

class StartPageTest : public SessionTest {
protected:
    // A browser that writes the address it was given to a file.
    std::string recordingBrowser() {
        std::string script = dir.file("browser.sh");
        // Appends a line for each call, so a page opened twice would show as two lines. The stream
        // is a temporary that closes at the end of this statement, so the script is complete on
        // disk before it is made executable.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << dir.file("opened") << "\n";
        ::chmod(script.c_str(), 0755);
        deployment.change([&](platform::Deployment& d) { d.BrowserCommand = script; });
        return dir.file("opened");
    }
    // Gives an empty string when the file does not exist yet, which lets the tests poll it until
    // the browser script has written something.
    static std::string contents(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempDir dir;
};

TEST_F(StartPageTest, CarriesTheSessionIdOnlyWhenLoggedIn) {
    EXPECT_EQ(service::startPageAddress(true, "s1"), "http://" + site.host() + "/stuff/mp3start.asp?ID=s1");
    // The id is passed here too and must be left out, because the first argument says that nobody
    // is logged in.
    EXPECT_EQ(service::startPageAddress(false, "s1"), "http://" + site.host() + "/stuff/mp3start.asp");

    std::string opened = recordingBrowser();
    values.setLoggedOut(false);
    values.setSessionUserId("sess-9");
    session->startStartPageThread();
    ASSERT_TRUE(clock.runUntil([&] { return !contents(opened).empty(); }));
    // The whole file is compared, so this also proves that the page was opened once.
    EXPECT_EQ(contents(opened), "http://" + site.host() + "/stuff/mp3start.asp?ID=sess-9\n");
}

TEST_F(StartPageTest, OpensWithoutIdAfterTheLoginGraceWhenStillLoggedOut) {
    std::string opened = recordingBrowser();
    session->startStartPageThread();
    ASSERT_TRUE(clock.runUntil([&] { return !contents(opened).empty(); }));
    EXPECT_EQ(contents(opened), "http://" + site.host() + "/stuff/mp3start.asp\n");
    // The bound works out to 1090000 ticks, counted in milliseconds. Opening the page earlier
    // would lose the id of a login that was still on its way.
    EXPECT_GE(clock.tickCount(), 1000000u + 90 * 1000) << "the login had its 90 seconds first";
}

}  // namespace
