// The update flow inside a real session: version news at login and in the heartbeat, a
// declined offer, and a download that breaks and brings the session back.
#include "support/FakeService.h"
#include "ServiceTestEnv.h"
#include "UpdateTestEnv.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tdv;
using namespace tdv::test;

namespace {

// Runs a real session and a real update flow against a scripted service and a signed mirror, with
// the clock, the prompts and the process's end faked. Each test scripts the replies of the service
// pages and the prompt answers first, then starts the session thread and waits for page counts or
// login state before checking. The session hands version news to the flow, and the flow acts on
// the session through the callbacks in updateEnv(), so the two refer to each other.
constexpr const char* Optimal = "/stuff/GetOptimalServer.asp";
constexpr const char* LoginPage = "/stuff/tdv/MP3login.asp";
constexpr const char* BeatPage = "/stuff/tdv/MP3heartbeat.asp";
const std::string QuietBeat = "HB?\n1.65?No?1.00?0?No?0?";

class UpdateSessionTest : public ServiceTestBase {
protected:
    void SetUp() override {
        ServiceTestBase::SetUp();
        pointServiceAt(service.host());
        deployment.change([&](platform::Deployment& d) { files.pointAtMirror(d); });
        values.setIdentity({"DSL", "alice", "secret"});
        flow = std::make_unique<service::UpdateFlow>(updateEnv());
        session = std::make_unique<service::Session>(service::SessionCollaborators{
            clock, values, *settings, fakes, fakes, *flow, fakes, fakes, fakes, fakes, history});
    }

    service::UpdateEnv updateEnv() {
        service::UpdateEnv e;
        e.clock = &clock;
        e.history = &history;
        e.programFolder = home.path();
        e.ui = &ui;
        e.process = &process;
        e.logout = [this] { session->Logout(); };
        e.declineOptional = [this] { session->setOfferUpdates(false); };
        e.hasListedTransfers = [this] { return fakes.hasListedTransfers(); };
        e.closeListeningSockets = [this] {
            fakes.close();
            values.setListenerClosed();
        };
        e.reopenCommandChannel = [this] { ++channelReopened; };
        return e;
    }

    std::string optimalReply(const std::string& version, const std::string& forced) {
        // optimalReply("1.70", "No") gives the notice followed by "1.70?No?1.00?", the fake
        // service's own host and a closing "?", so the reply names the same fake as the server to
        // use.
        return TestReplyNotice + version + "?" + forced + "?1.00?" + service.host() + "?";
    }

    FakeService service;
    SignedMirror files{service.host()};
    TempDir home;
    EventLog log;
    FakeUpdateUi ui{log};
    RecordingProcess process{log};
    std::unique_ptr<service::UpdateFlow> flow;
    std::atomic<int> channelReopened{0};
};

TEST_F(UpdateSessionTest, ADeclinedOfferIsNotRepeatedByTheHeartbeatButByTheNextLogin) {
    service.script(Optimal, {optimalReply("1.70", "No")});
    service.script(LoginPage, {"Good?sess-1", "Good?sess-2"});
    service.script(BeatPage, {"HB?\n1.70?No?1.00?0?No?0?"});
    // One refusal for each login. A prompt from the heartbeat would not block, but would show up
    // as an extra entry in asked().
    ui.setAnswers({false, false});
    session->startSessionThread();

    // Several beats carry the 1.70 news, giving the heartbeat repeated chances to offer it again.
    ASSERT_TRUE(clock.runUntil([&] { return service.count(BeatPage) >= 3; }));
    EXPECT_FALSE(session->offerUpdates());
    EXPECT_EQ(ui.asked(), std::vector<std::string>{service::OptionalUpdatePrompt});
    EXPECT_EQ(service.count(LoginPage), 1) << "the login goes on after the offer is declined";

    session->startReconnectThread(0);
    ASSERT_TRUE(clock.runUntil([&] { return service.count(LoginPage) == 2; }));
    // The second login asks although the first refusal had cleared the session's offer flag.
    EXPECT_EQ(ui.asked().size(), 2u);
    EXPECT_TRUE(files.mirror.requests().empty());
}

TEST_F(UpdateSessionTest, ABrokenDownloadAtLoginReconnectsAtOnceAndTheNextLoginGoesThrough) {
    // The second reply names 1.65, which brings no prompt, so the login after the reconnect can
    // finish.
    service.script(Optimal, {optimalReply("1.70", "Yes"), optimalReply("1.65", "No")});
    service.script(LoginPage, {"Good?sess-1"});
    service.script(BeatPage, {QuietBeat});
    // The mirror breaks off after 10000 of the program's 20000 bytes, past the point where the
    // updater is fetched.
    files.mirror.put(files.programPath(), files.program, files.program.size() / 2);
    ui.setAnswers({true});
    const auto start = clock.tickCount();
    session->startSessionThread();

    // No random wait before the reconnect: the clock does not move and the login comes.
    ASSERT_TRUE(eventually([&] { return !values.isLoggedOut(); }, 20000));
    EXPECT_EQ(clock.tickCount(), start);
    EXPECT_EQ(service.count(Optimal), 2);
    ASSERT_TRUE(clock.runUntil([&] { return service.count(BeatPage) >= 2; }));
    EXPECT_EQ(service.count(LoginPage), 1) << "the session routine that ran the update ended";
    EXPECT_EQ(ui.asked().size(), 1u);
    EXPECT_EQ(process.started(), std::nullopt);
    // Neither the finished name nor the partial one may be left in the program folder.
    EXPECT_FALSE(platform::fileExists(home.file(service::NewProgramFileName)));
    EXPECT_FALSE(platform::fileExists(home.file(service::NewProgramPartName)));
}

// A program that fails its check, or no key to check it with: the login that brought the
// news is not sent (its listener was closed for the update); the reconnect opens a new one
// and logs in announcing it, with the command channel open again.
class FailedCheckAtLoginTest : public UpdateSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FailedCheckAtLoginTest, TheReconnectLogsInOnAListenerOpenedAgain) {
    const bool keyMissing = GetParam();
    if (keyMissing)
        deployment.change([](platform::Deployment& d) { d.UpdatePublicKey.clear(); });
    else
        files.mirror.put(files.signaturePath(), files.signer.sign(files.program + "x"));
    service.script(Optimal, {optimalReply("1.70", "Yes"), optimalReply("1.65", "No")});
    service.script(LoginPage, {"Good?sess-1"});
    service.script(BeatPage, {QuietBeat});
    std::atomic<int> opened{0};
    fakes.onOpenListener = [&] {
        const int n = ++opened;
        return service::PeerListenerResult{true, "10.0.0.5", static_cast<std::uint16_t>(7000 + n), false};
    };
    ui.setAnswers({true});
    session->startSessionThread();

    // The reconnect follows the random wait of a failed login.
    ASSERT_TRUE(clock.runUntil([&] { return !values.isLoggedOut(); }));
    EXPECT_TRUE(history.contains(service::CheckFailedHistory));
    EXPECT_EQ(channelReopened.load(), 1);
    EXPECT_EQ(opened.load(), 2);
    const auto logins = service.requests(LoginPage);
    ASSERT_EQ(logins.size(), 1u) << "no login announced the listener the update closed";
    EXPECT_EQ(formField(logins[0].body, "Port"), "7002");
    ASSERT_TRUE(clock.runUntil([&] { return service.count(BeatPage) >= 1; }));
    EXPECT_EQ(process.started(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Checks, FailedCheckAtLoginTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "NoKey" : "BadSignature");
                         });

// Mandatory news gives the heartbeat's flag up before the update runs, optional news does
// not; a download that breaks and a program that fails its check both end in a reconnect.
class HeartbeatUpdateTest : public UpdateSessionTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(HeartbeatUpdateTest, AFailedUpdateFromTheHeartbeatReconnectsAndTheNewSessionBeats) {
    const auto [mandatory, checkFails] = GetParam();
    service.script(Optimal, {optimalReply("1.65", "No")});
    service.script(LoginPage, {"Good?sess-1", "Good?sess-2"});
    service.script(BeatPage, {std::string("HB?\n1.70?") + (mandatory ? "Yes" : "No") + "?1.00?0?No?0?", QuietBeat});
    if (checkFails)
        files.mirror.put(files.signaturePath(), files.signer.sign(files.program + "x"));
    else
        files.mirror.put(files.updaterPath(), files.updater, 5);
    ui.setAnswers({true});
    session->startSessionThread();

    // The first session routine may still be uploading when the update logs out; then it
    // reconnects as well and a third login follows the second.
    ASSERT_TRUE(clock.runUntil([&] {
        auto beats = service.requests(BeatPage);
        return service.count(LoginPage) >= 2 && !beats.empty() &&
               beats.back().target.find("UserID=sess-2") != std::string::npos;
    }));
    EXPECT_TRUE(session->heartbeatRunning());
    EXPECT_EQ(ui.asked(), std::vector<std::string>{mandatory ? service::MandatoryUpdatePrompt
                                                             : service::OptionalUpdatePrompt});
    EXPECT_EQ(channelReopened.load(), 1);
    EXPECT_EQ(history.contains(service::CheckFailedHistory), checkFails);
    EXPECT_EQ(process.started(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(News, HeartbeatUpdateTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Mandatory" : "Optional") +
                                    (std::get<1>(info.param) ? "CheckFails" : "DownloadBreaks");
                         });

}  // namespace
