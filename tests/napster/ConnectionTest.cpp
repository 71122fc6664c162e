// The connection to a Napster server: login, the connection passes, the choice of server
// and the accounting of each session with the service.
#include "NapsterFixture.h"
#include "ScriptedNapServer.h"
#include "support/Eventually.h"

#include <future>

namespace tdv::napster::test {
namespace {

using tdv::test::eventually;

// Drives the connection calls of Napster and judges them by what reached the other sides: login
// messages at the Napster server, questions to the redirector, and Start and Finish requests at
// the service. A pass picks a server, opens a session with Start and then logs in; a refused login
// or a drop closes that session with Finish. Requests add up over a test, so repeated steps are
// compared with a count taken earlier. Where a call waits on the clock, the test runs it on
// another thread and moves the clock itself.
const std::string LoginPayload = "napuser nappass 6699 \"v2.0 BETA 5\" 1";
const std::string StartBody = "Info=Tolvane%20Dovrel%20form%20notice&UserID=sess42&Mode=Start";
const std::string FinishBody = "Info=Tolvane%20Dovrel%20form%20notice&UserID=sess42&Mode=Finish";

TEST_F(NapsterTest, LogsInWithTheServiceAccountPastUnaskedMessages) {
    EXPECT_TRUE(locked([](Napster& n) { return n.ensureConnected(false); }));
    EXPECT_EQ(napServer.acknowledgedLogins(), 1);
    EXPECT_EQ(napServer.payloadsOf(2), std::vector<std::string>{LoginPayload});
    const auto starts = accountRequests("Start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].body, StartBody);
    EXPECT_EQ(starts[0].method, "POST");
    EXPECT_EQ(starts[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    const auto state = gateway().connectionState();
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.serverAddress, napServer.address());
    EXPECT_EQ(state.serverPort, napServer.port());
    EXPECT_EQ(state.loginPayload, LoginPayload);
    EXPECT_EQ(gateway().serverSource(), ServerSource::Redirector);
}

// With false, a live connection must be reused. Both counts are taken after the login, so a second
// login or a further service request would show as a difference.
TEST_F(NapsterTest, LiveConnectionIsKeptAndNothingIsSent) {
    ASSERT_TRUE(locked([](Napster& n) { return n.ensureConnected(false); }));
    const auto messages = napServer.received().size();
    const auto requests = service.requests().size();
    EXPECT_TRUE(locked([](Napster& n) { return n.ensureConnected(false); }));
    EXPECT_EQ(napServer.received().size(), messages);
    EXPECT_EQ(service.requests().size(), requests);
    EXPECT_EQ(redirector.asked(), 1);
    EXPECT_EQ(napServer.connections(), 1);
}

// The first choice comes from the redirector and the next from the list, whose entry leads back to
// the same fake server, hence two logins there. The one Finish belongs to the first session; the
// second is still open.
TEST_F(NapsterTest, ForcedReconnectEndsTheSessionAndChoosesAgain) {
    service.status(ListPage, 200);
    service.script(ListPage, {"127.0.0.2 " + std::to_string(napServer.port()) + " TestNet 5000 x\n"});
    ASSERT_TRUE(locked([](Napster& n) { return n.ensureConnected(false); }));
    ASSERT_TRUE(locked([](Napster& n) { return n.ensureConnected(true); }));
    EXPECT_EQ(accountRequests("Finish").size(), 1u);
    EXPECT_EQ(accountRequests("Start").size(), 2u);
    EXPECT_EQ(accountRequests("Finish")[0].body, FinishBody);
    EXPECT_EQ(napServer.acknowledgedLogins(), 2);
    EXPECT_EQ(gateway().serverSource(), ServerSource::ServerList);
}

// The redirector names the full server and the list names one that accepts. Each attempt opens a
// session of its own, so there are two Starts, and one Finish for the refused session.
TEST_F(NapsterTest, FullServerThenTheNextServerOfTheList) {
    FakeNapServer full("127.0.0.3");
    full.setMode(FakeNapServer::Mode::Full);
    redirector.setReplies({full.redirectorReply()});
    service.status(ListPage, 200);
    service.script(ListPage, {"127.0.0.2 " + std::to_string(napServer.port()) + " TestNet 5000 x\n"});

    EXPECT_TRUE(locked([](Napster& n) { return n.ensureConnected(false); }));
    // The refusal ended that session at once: the rest of its attempts had nothing to log in with.
    EXPECT_EQ(full.payloadsOf(2).size(), 1u);
    EXPECT_EQ(full.connections(), 1);
    EXPECT_EQ(napServer.acknowledgedLogins(), 1);
    EXPECT_EQ(accountRequests("Start").size(), 2u);
    EXPECT_EQ(accountRequests("Finish").size(), 1u);
    EXPECT_EQ(gateway().connectionState().serverAddress, "127.0.0.2");
}

// Messages joined with + make up a single reply to the login, and an empty list keeps the server
// silent.
struct LoginCase {
    const char* name;
    std::vector<std::string> replies;  // after the login message
    bool loggedIn;
};

TEST_F(NapsterTest, LoginRepliesAsTable) {
    clock.setSocketScale(0.005);  // a silent server ends the read in a few real milliseconds
    // The last two cases sit on either side of the length limit: 500 letters and the 12 characters
    // of "@napster.com" make a payload of 512, which is accepted, while 513 is refused even under
    // type 3. That type alone is not enough either, since a text saying the server is full refuses
    // the login.
    const LoginCase cases[] = {
        {"acknowledged", {napMessage(3, "anon@napster.com")}, true},
        {"acknowledged past statistics and motd",
         {napMessage(214, "1 2 3") + napMessage(621, "hello") + napMessage(3, "x")}, true},
        {"full as an error", {napMessage(0, "This server is full (1024 connections)")}, false},
        {"full under the acknowledgement type", {napMessage(3, "This server is full")}, false},
        {"refused password", {napMessage(0, "Invalid Password")}, false},
        {"other type", {napMessage(404, "nick in use")}, false},
        {"silent", {}, false},
        {"oversized reply", {napHeader(513, 3) + std::string(513, 'x')}, false},
        {"acknowledgement with a long nick", {napMessage(3, std::string(500, 'n') + "@napster.com")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedNapServer server(c.replies);
        // One named server, then none: a refusal is not tried again on other servers.
        redirector.setReplies({server.redirectorReply(), ""});
        service.script(AccountPath, {TestReplyNotice + "napuser nappass"});
        // Requests add up over all cases, so each case is judged by the increase.
        const auto startsBefore = accountRequests("Start").size();
        const auto finishesBefore = accountRequests("Finish").size();
        const bool connected = locked([](Napster& n) { return n.ensureConnected(true); });
        EXPECT_EQ(connected, c.loggedIn);
        EXPECT_EQ(gateway().connectionState().connected, c.loggedIn);
        // One Start, although the redirector is asked again after a refusal: a pass that finds no
        // server opens no session.
        EXPECT_EQ(accountRequests("Start").size() - startsBefore, 1u);
        // A drop of an accounted session reports its end exactly once.
        EXPECT_EQ(accountRequests("Finish").size() - finishesBefore, c.loggedIn ? 0u : 1u);
        ASSERT_FALSE(server.received().empty());
        EXPECT_EQ(server.received()[0], (WireMessage{2, LoginPayload}));
        // Dropped after the counts were compared, so the Finish that this sends for a successful
        // login falls before the next case takes its own counts.
        locked([](Napster& n) {
            n.dropConnection();
            return true;
        });
    }
}

// Each pass asks the redirector once, gets no server and stops before Start, so the number of
// questions equals ConnectPasses and the account page is never requested.
TEST_F(NapsterTest, GivesUpAfterFiftyPasses) {
    redirector.setReplies({""});
    values.setListener({"10.0.0.7", "0", true});
    EXPECT_FALSE(locked([](Napster& n) { return n.ensureConnected(false); }));
    EXPECT_EQ(redirector.asked(), ConnectPasses);
    EXPECT_EQ(service.count(ListPage), 0) << "behind a firewall the list is never fetched";
    EXPECT_EQ(service.count(AccountPath), 0);
}

TEST_F(NapsterTest, ChoicesAlternateBetweenRedirectorAndList) {
    service.status(ListPage, 200);
    service.script(ListPage, {"10.9.0.1 8888 TestNet 5000 a\n10.9.0.2 7777 TestNet 5000 b\n"});
    redirector.setReplies({"10.8.0.1:1111\n", "10.8.0.2:2222\n", "10.8.0.3:3333\n"});
    struct Step {
        std::string address;
        ServerSource source;
        int listFetches;
    };
    const Step steps[] = {
        {"10.8.0.1", ServerSource::Redirector, 0}, {"10.9.0.1", ServerSource::ServerList, 1},
        {"10.8.0.2", ServerSource::Redirector, 1}, {"10.9.0.2", ServerSource::ServerList, 1},
        {"10.8.0.3", ServerSource::Redirector, 1}, {"10.9.0.1", ServerSource::ServerList, 2},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(locked([](Napster& n) { return n.pickServer(); }));
        EXPECT_EQ(gateway().connectionState().serverAddress, step.address);
        EXPECT_EQ(gateway().serverSource(), step.source);
        EXPECT_EQ(service.count(ListPage), step.listFetches);
    }
    const auto target = service.requests(ListPage)[0].target;
    EXPECT_EQ(target, ServerListPath);
}

TEST_F(NapsterTest, UnusableListFallsBackToTheRedirectorInTheSameChoice) {
    service.status(ListPage, 200);
    // Differs from the first entry in the alternation test only in the network name, which is what
    // makes it unusable.
    service.script(ListPage, {"10.9.0.1 8888 Napster 5000 a\n"});
    redirector.setReplies({"10.8.0.1:1111\n", "10.8.0.2:2222\n"});
    ASSERT_TRUE(locked([](Napster& n) { return n.pickServer(); }));
    // This is the list's turn: it is fetched once, offers nothing to use, and the redirector is
    // asked again and gives its second reply.
    ASSERT_TRUE(locked([](Napster& n) { return n.pickServer(); }));
    EXPECT_EQ(gateway().connectionState().serverAddress, "10.8.0.2");
    EXPECT_EQ(gateway().serverSource(), ServerSource::Redirector);
    EXPECT_EQ(service.count(ListPage), 1);
    EXPECT_EQ(redirector.asked(), 2);
}

TEST_F(NapsterTest, RedirectorNamingThisMachineFailsTheChoice) {
    redirector.setReplies({"127.0.0.1:" + std::to_string(napServer.port()) + "\n"});
    values.setListener({"10.0.0.7", "0", true});
    EXPECT_FALSE(locked([](Napster& n) { return n.pickServer(); }));
}

TEST_F(NapsterTest, BehindAFirewallOnlyTheRedirectorIsUsedAndThePortIsZero) {
    service.status(ListPage, 200);
    service.script(ListPage, {"10.9.0.1 8888 TestNet 5000 a\n"});
    values.setListener({"10.0.0.7", "0", true});
    ASSERT_TRUE(locked([](Napster& n) { return n.ensureConnected(false); }));
    // Together with the login this makes four choices; if the list took its turns, at least one of
    // them would fetch it.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(locked([](Napster& n) { return n.pickServer(); }));
    EXPECT_EQ(service.count(ListPage), 0);
    // The third field is the listener's port, 6699 in LoginPayload and 0 here.
    EXPECT_EQ(napServer.payloadsOf(2), std::vector<std::string>{"napuser nappass 0 \"v2.0 BETA 5\" 1"});
}

TEST_F(NapsterTest, StartWaitsWhileLoggedOutOfTheService) {
    values.setLoggedOut(true);
    gateway();
    auto connecting = std::async(std::launch::async, [&] { return locked([](Napster& n) { return n.ensureConnected(false); }); });
    ASSERT_TRUE(clock.waitForWaiters(2)) << "the aging thread and the waiting Start";
    clock.advance(LoggedOutRecheckMs);
    // Counted as a waiter until it wakes: only a third wait begun shows the next step.
    ASSERT_TRUE(clock.waitForTotalWaits(3)) << "still logged out: it waits another step";
    EXPECT_EQ(service.count(AccountPath), 0);
    // Set before the clock moves, so the wait that now ends finds the service logged in.
    values.setLoggedOut(false);
    clock.advance(LoggedOutRecheckMs);
    EXPECT_TRUE(connecting.get());
    EXPECT_EQ(accountRequests("Start").size(), 1u);
}

TEST_F(NapsterTest, StartReplyWithoutTheNoticeFailsEveryPassAndNoSessionIsEnded) {
    service.script(AccountPath, {"Welcome napuser nappass"});
    gateway();
    auto connecting = std::async(std::launch::async, [&] { return locked([](Napster& n) { return n.ensureConnected(false); }); });
    // The failing passes wait on the clock, so it is moved until the future is ready; the zero
    // wait only asks for the future's state.
    ASSERT_TRUE(clock.runUntil([&] { return connecting.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(connecting.get());
    // Every pass sends a Start, but without the notice no session begins, so there is nothing to
    // finish and the Napster server is not contacted.
    EXPECT_EQ(accountRequests("Start").size(), static_cast<std::size_t>(ConnectPasses));
    EXPECT_TRUE(accountRequests("Finish").empty());
    EXPECT_EQ(napServer.connections(), 0);
}

TEST_F(NapsterTest, EachDropOfASessionReportsItsEndOnce) {
    ASSERT_TRUE(locked([](Napster& n) { return n.ensureConnected(false); }));
    locked([](Napster& n) {
        n.dropConnection();
        n.dropConnection();
        return true;
    });
    EXPECT_EQ(accountRequests("Finish").size(), 1u);
    EXPECT_FALSE(gateway().connectionState().connected);
    EXPECT_TRUE(gateway().connectionState().loginPayload.empty());
}

TEST_F(NapsterTest, ReadErrorDropsTheConnectionAndEndsTheSession) {
    ASSERT_TRUE(locked([](Napster& n) { return n.ensureConnected(false); }));
    napServer.stop();
    std::string payload;
    // The failing read drops the connection itself; the test makes no dropConnection call.
    EXPECT_EQ(locked([&](Napster& n) { return n.readNapMessage(payload); }), NapReadBroken);
    EXPECT_FALSE(gateway().connectionState().connected);
    EXPECT_EQ(accountRequests("Finish").size(), 1u);
}

TEST_F(NapsterTest, ExitWhileLoggedOutNeitherWaitsNorReportsTheEnd) {
    ASSERT_TRUE(locked([](Napster& n) { return n.ensureConnected(false); }));
    values.setLoggedOut(true);
    // Nothing moves the clock here, so an exit that waited for the service login would hang.
    napster.reset();
    EXPECT_TRUE(accountRequests("Finish").empty());
    EXPECT_EQ(accountRequests("Start").size(), 1u);
}

TEST_F(NapsterTest, ExitWhileLoggedInReportsTheEnd) {
    ASSERT_TRUE(locked([](Napster& n) { return n.ensureConnected(false); }));
    napster.reset();
    EXPECT_EQ(accountRequests("Finish").size(), 1u);
}

// Each holder of napsterLock gets MaxNapsterHoldMs for its dialogues, whatever the hosts
// do: a server that takes logins and never answers, a service login that never comes.
TEST_F(NapsterTest, ASearchHoldsTheLockNoLongerThanItsTurn) {
    clock.setSocketScale(0.005);  // each unanswered login: 150 ms of real time
    ScriptedNapServer silent({});
    redirector.setReplies({silent.redirectorReply()});
    ASSERT_TRUE(gateway().startServiceSearch(ticket("blue", "q1")));
    ASSERT_TRUE(eventually([&] { return !silent.received().empty(); }));
    clock.advance(MaxNapsterHoldMs);
    const std::size_t loginsWhenTheTurnEnded = silent.received().size();
    ASSERT_TRUE(gateway().waitForSearches(20000)) << "ends well before its 150 logins";
    EXPECT_LE(silent.received().size(), loginsWhenTheTurnEnded + 1) << "at most the login under way";
    EXPECT_EQ(service.count(ResultsPath), 0);
    std::unique_lock<platform::RecursiveLock> free(gateway().napsterLock(), std::try_to_lock);
    EXPECT_TRUE(free.owns_lock());
}

TEST_F(NapsterTest, AWaitForTheServiceLoginEndsWithTheTurn) {
    values.setLoggedOut(true);
    ASSERT_TRUE(gateway().startServiceSearch(ticket("blue", "q1")));
    ASSERT_TRUE(clock.runUntil([&] { return gateway().runningSearches() == 0; }));
    EXPECT_GE(clock.tickCount(), 1000000 + MaxNapsterHoldMs);
    EXPECT_EQ(service.count(AccountPath), 0);
}

TEST_F(NapsterTest, ExitEndsASearchWaitingForTheLogin) {
    values.setLoggedOut(true);
    // Returns before the search has a connection; the login it needs waits on the clock in the
    // background.
    ASSERT_TRUE(gateway().startServiceSearch(ticket("blue", "q1")));
    ASSERT_TRUE(clock.waitForWaiters(2));
    napster.reset();  // returns: the waiting Start sees the stop
    EXPECT_EQ(service.count(AccountPath), 0);
    EXPECT_EQ(service.count(ResultsPath), 0);
}

}  // namespace
}  // namespace tdv::napster::test
