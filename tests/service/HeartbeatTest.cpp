/*
 * Drives the client's heartbeat with scripted replies and no real waiting or network.
 * ScriptedHeartbeat fills a HeartbeatEnv with closures that take the next reply, log beats, waits
 * and reconnects as short strings, and store updates, chat lists and push records. Tests of the
 * loop call run() and compare the log, which gives the order of events; tests of a single reply
 * call beat() directly. The replies and settings have to be in place before the run, and the
 * scripted wait ends the loop by returning false once its allowance is used up.
 */
#include "ServiceTestEnv.h"
#include "service/session/Heartbeat.h"
#include "service/http/ServiceRequest.h"

#include <deque>
#include <optional>

using namespace tdv;
using namespace tdv::test;
using service::Heartbeat;
using service::HeartbeatEnv;

namespace {

// A reply that starts nothing. After the first line come the offered version, the forced flag, the
// lowest version allowed, the minutes of a reconnect order, the chat flag and the number of push
// requests. A chat list follows the flag only when that is "Yes".
const std::string Quiet = "HB?\n1.65?No?1.00?0?No?0?";

// A heartbeat whose replies, waits and reconnects are scripted and logged in order:
// "B" a beat, "W30" a wait, "R5" a reconnect run on the thread, "S" a reconnect thread started.
class ScriptedHeartbeat {
public:
    std::deque<std::optional<std::string>> replies;  // nullopt: the request fails; empty: Quiet
    int waitsAllowed = 60;                           // then the stop flag ends the loop
    bool behindFirewall = false;
    bool loggedOut = false;
    bool leech = false;
    bool offerUpdates = true;
    std::vector<std::string> events;
    // Starts as true and is overwritten by both kinds of reconnect, so a test expecting false also
    // fails when no reconnect took place.
    bool runningAtReconnect = true;
    service::HeartbeatFlag flag;
    std::vector<bool> updates;
    std::optional<service::UpdateEndsThread> updateEnds;  // how the update ends, when it does not return
    std::vector<std::string> chats;
    std::vector<std::pair<int, std::string>> pushes;

    // The closures hold this object's address and the env points to its flag, so the object has to
    // stay in place and outlive the heartbeat made from it.
    HeartbeatEnv env() {
        HeartbeatEnv e;
        e.fetch = [this] {
            // Logged before the reply is looked at, so a failed beat counts as a beat.
            events.push_back("B");
            if (replies.empty()) return Quiet;
            auto r = replies.front();
            replies.pop_front();
            if (!r) throw service::ServiceError();
            return *r;
        };
        e.wait = [this](std::uint64_t s) {
            events.push_back("W" + std::to_string(s));
            // With an allowance of 1 the first wait returns true and the second false. The wait
            // that is cut short has been logged by then too.
            return waitsAllowed-- > 0;
        };
        e.reconnect = [this](int minutes) {
            runningAtReconnect = flag.running();
            events.push_back("R" + std::to_string(minutes));
        };
        e.startReconnect = [this] {
            runningAtReconnect = flag.running();
            events.push_back("S");
        };
        e.loggedOut = [this] { return loggedOut; };
        e.behindFirewall = [this] { return behindFirewall; };
        e.leechMode = [this] { return leech; };
        e.offerUpdates = [this] { return offerUpdates; };
        e.runUpdate = [this](bool mandatory) {
            updates.push_back(mandatory);
            if (updateEnds) throw *updateEnds;
        };
        e.startChatPrompt = [this](std::string list) { chats.push_back(std::move(list)); };
        e.handlePushRequests = [this](int count, std::string records) { pushes.emplace_back(count, std::move(records)); };
        // A fixed number in place of a random one. It differs from the loop's 30 seconds, so "W77"
        // in the log can only be the wait before a reconnect.
        e.reconnectDelaySeconds = [] { return 77; };
        e.flag = &flag;
        return e;
    }

    void run() { Heartbeat(env()).run(); }

    int count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
    // Waits between consecutive beats.
    std::vector<int> gaps() const {
        std::vector<int> out;
        // -1 means that no beat has been seen. "B", "W30", "W30", "B" gives one gap of 2; waits
        // after the last beat are not reported, since no beat closes them.
        int waits = -1;
        for (const auto& e : events) {
            if (e == "B") {
                if (waits >= 0) out.push_back(waits);
                waits = 0;
            } else if (e == "W30" && waits >= 0) {
                ++waits;
            }
        }
        return out;
    }
};

class HeartbeatTest : public ::testing::Test {};

// In steps of 30 seconds, 4 make two minutes, 1 half a minute and 20 ten minutes. Leech mode wins
// over the firewall: with both set the period stays at ten minutes.
TEST_F(HeartbeatTest, BeatPeriodFollowsLeechModeAndFirewall) {
    struct Case {
        bool leech, firewall;
        int waitsPerBeat;  // 30-second steps
    } cases[] = {{false, false, 4}, {false, true, 1}, {true, false, 20}, {true, true, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE("leech " + std::to_string(c.leech) + " firewall " + std::to_string(c.firewall));
        ScriptedHeartbeat hb;
        hb.leech = c.leech;
        hb.behindFirewall = c.firewall;
        // Enough for the three full gaps asked for below even in the slowest case, which needs 60
        // waits.
        hb.waitsAllowed = 80;
        hb.run();
        EXPECT_EQ(hb.events.front(), "B") << "the first beat is due at once";
        auto gaps = hb.gaps();
        ASSERT_GE(gaps.size(), 3u);
        for (int g : gaps) EXPECT_EQ(g, c.waitsPerBeat);
        EXPECT_FALSE(hb.flag.running());
    }
}

// A good beat clears the count of failures, so three failures with successes between them do not
// reconnect, while two in a row do.
TEST_F(HeartbeatTest, OneFailedBeatIsToleratedTwoInARowReconnect) {
    struct Case {
        const char* name;
        std::vector<bool> ok;  // outcome of each beat in turn
        bool reconnects;
        int beats;  // beats made before the thread ended (when it reconnects)
    } cases[] = {
        {"fail ok fail ok fail", {false, true, false, true, false}, false, 0},
        {"ok fail fail", {true, false, false}, true, 3},
        {"fail fail", {false, false}, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHeartbeat hb;
        // Gives one wait between beats, so the small allowance below covers all the scripted
        // outcomes.
        hb.behindFirewall = true;
        hb.waitsAllowed = 8;
        for (bool ok : c.ok) hb.replies.push_back(ok ? std::optional<std::string>(Quiet) : std::nullopt);
        hb.run();
        EXPECT_EQ(hb.count("S"), c.reconnects ? 1 : 0);
        if (!c.reconnects) continue;
        EXPECT_EQ(hb.count("B"), c.beats);
        ASSERT_GE(hb.events.size(), 2u);
        EXPECT_EQ(hb.events.back(), "S") << "the thread ends after starting the reconnect";
        const std::string& delay = hb.events[hb.events.size() - 2];
        ASSERT_EQ(delay[0], 'W');
        EXPECT_EQ(delay, "W77") << "the random wait comes first";
        EXPECT_FALSE(hb.runningAtReconnect);
    }
}

// The offered version 9.99 starts an update that ends by throwing. The exception's flag alone
// decides whether the random wait comes before the reconnect; being mandatory or optional makes no
// difference.
TEST_F(HeartbeatTest, AFailedUpdateReconnectsAtOnceAfterTheNetworkAndAfterTheRandomWaitOtherwise) {
    for (const bool mandatory : {true, false}) {
        for (const bool waitFirst : {false, true}) {
            SCOPED_TRACE(std::string(mandatory ? "mandatory" : "optional") + (waitFirst ? ", waits" : ", at once"));
            ScriptedHeartbeat hb;
            hb.replies.push_back(std::string("HB?\n9.99?") + (mandatory ? "Yes" : "No") + "?1.00?0?No?0?");
            hb.updateEnds = service::UpdateEndsThread{waitFirst};
            hb.run();
            EXPECT_EQ(hb.updates, std::vector<bool>{mandatory});
            const std::vector<std::string> expected =
                waitFirst ? std::vector<std::string>{"B", "W77", "S"} : std::vector<std::string>{"B", "S"};
            EXPECT_EQ(hb.events, expected);
            EXPECT_FALSE(hb.runningAtReconnect) << "the reconnect's session starts its own heartbeat";
        }
    }
}

// The log would run "B", "W30", "B", "W77": the second failure leads to the random wait, which
// returns false, and a stopped client must not log in again.
TEST_F(HeartbeatTest, StopDuringTheRandomWaitStartsNoReconnect) {
    ScriptedHeartbeat hb;
    hb.replies = {std::nullopt, std::nullopt};
    hb.behindFirewall = true;
    hb.waitsAllowed = 1;  // the loop's wait passes, the random wait is cut short
    hb.run();
    EXPECT_EQ(hb.count("S"), 0);
    EXPECT_FALSE(hb.flag.running());
}

// One reply and all that a single beat may do with it. When fails is set, the beat has to throw
// ServiceError and start nothing.
struct ReplyCase {
    const char* name;
    std::string reply;
    bool offerUpdates;
    std::vector<bool> updates;
    std::vector<std::string> chats;
    int pushCount;  // -1: none handed on
    std::string pushRecords;
    int reconnectMinutes;  // -1: none
    bool endsThread;
    bool fails;
};

TEST_F(HeartbeatTest, ReplyFieldsAndWhatEachOneStarts) {
    std::string longRecords;
    // Comes to 4250 characters, all of which have to be handed on unchanged.
    for (int i = 0; i < 1200; ++i) longRecords += std::to_string(i % 256) + ",";
    // The cases also fix which field wins. An update comes first and hides the rest, even when the
    // user declines it; a forced one runs despite that. Next comes the reconnect order, where text
    // that is no number counts as 0 minutes and still reconnects. Chat and push requests are
    // looked at last, and a missing "?" in them fails the beat.
    const ReplyCase cases[] = {
        {"quiet", Quiet, true, {}, {}, -1, "", -1, false, false},
        {"chat list before count", "HB?\n1.65?No?1.00?0?Yes?bob,carol?2?3?1,2,3,2?9,9,", true, {},
         {"bob,carol"}, 2, "3?1,2,3,2?9,9,", -1, false, false},
        {"chat with an empty list", "HB?\n1.65?No?1.00?0?Yes??0?", true, {}, {""}, -1, "", -1, false, false},
        {"chat is exactly Yes", "HB?\n1.65?No?1.00?0?yes?1?x", true, {}, {}, 1, "x", -1, false, false},
        {"records past the first read", "HB?\n1.65?No?1.00?0?No?2?" + longRecords, true, {}, {}, 2, longRecords,
         -1, false, false},
        {"count zero hands nothing on", "HB?\n1.65?No?1.00?0?No?0?junk", true, {}, {}, -1, "", -1, false, false},
        {"reconnect order", "HB?\n1.65?No?1.00?5?Yes?bob?1?x", true, {}, {}, -1, "", 5, true, false},
        {"reconnect text not a number", "HB?\n1.65?No?1.00?soon?No?0?", true, {}, {}, -1, "", 0, true, false},
        {"forced update", "HB?\n1.70?Yes?1.00?0?Yes?bob?1?x", true, {true}, {}, -1, "", -1, true, false},
        {"forced even when updates are declined", "HB?\n1.70?Yes?1.00?0?No?0?", false, {true}, {}, -1, "", -1,
         true, false},
        {"min version after ours", "HB?\n1.70?No?1.66?0?No?0?", true, {true}, {}, -1, "", -1, true, false},
        {"optional update, rest ignored", "HB?\n1.70?No?1.00?5?Yes?bob?1?x", true, {false}, {}, -1, "", -1, false,
         false},
        {"declined updates ignore the rest, chat included", "HB?\n1.70?No?1.66?5?Yes?bob?1?x", false, {}, {}, -1, "",
         -1, false, false},
        {"no ? at all", "Service Unavailable", true, {}, {}, -1, "", -1, false, true},
        {"fields cut short", "HB?\n1.65?No?1.00?0", true, {}, {}, -1, "", -1, false, true},
        {"chat list without its ?", "HB?\n1.65?No?1.00?0?Yes?bob", true, {}, {}, -1, "", -1, false, true},
        {"count without its ?", "HB?\n1.65?No?1.00?0?No?2", true, {}, {}, -1, "", -1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHeartbeat hb;
        hb.offerUpdates = c.offerUpdates;
        hb.replies = {c.reply};
        // Calls beat() without the loop, so no waits are involved and the outcome can be read
        // directly.
        Heartbeat heartbeat(hb.env());
        if (c.fails) {
            EXPECT_THROW(heartbeat.beat(), service::ServiceError);
        } else {
            auto outcome = heartbeat.beat();
            EXPECT_EQ(outcome == Heartbeat::Outcome::EndThread, c.endsThread);
        }
        EXPECT_EQ(hb.updates, c.updates);
        EXPECT_EQ(hb.chats, c.chats);
        if (c.pushCount < 0) {
            EXPECT_TRUE(hb.pushes.empty());
        } else {
            ASSERT_EQ(hb.pushes.size(), 1u);
            EXPECT_EQ(hb.pushes[0].first, c.pushCount);
            EXPECT_EQ(hb.pushes[0].second, c.pushRecords);
        }
        EXPECT_EQ(hb.count("R" + std::to_string(c.reconnectMinutes)), c.reconnectMinutes >= 0 ? 1 : 0);
    }
}

// An order from the service is carried out by the heartbeat's own thread, without the random wait.
// The flag has to be cleared before that.
TEST_F(HeartbeatTest, ReconnectOrderRunsOnTheThreadAfterClearingTheFlag) {
    ScriptedHeartbeat hb;
    hb.replies = {Quiet, "HB?\n1.65?No?1.00?3?No?0?"};
    hb.behindFirewall = true;
    hb.run();
    EXPECT_EQ(hb.events, (std::vector<std::string>{"B", "W30", "B", "R3"}));
    EXPECT_FALSE(hb.runningAtReconnect);
}

// The second heartbeat is run from inside the first one's fetch, so the overlap is certain without
// real threads.
TEST_F(HeartbeatTest, SecondThreadEndsAtOnceWhileOneRuns) {
    ScriptedHeartbeat first;
    ScriptedHeartbeat second;
    first.waitsAllowed = 0;
    auto env = first.env();
    auto secondEnv = second.env();
    secondEnv.flag = &first.flag;  // one session, one flag
    // The original closure is copied first, as the replacement below calls it. Calling env.fetch
    // there would call itself without end.
    auto fetch = env.fetch;
    env.fetch = [&] {
        EXPECT_TRUE(first.flag.running());
        Heartbeat(secondEnv).run();
        return fetch();
    };
    Heartbeat(env).run();
    EXPECT_TRUE(second.events.empty()) << "the second heartbeat made no beat";
    EXPECT_EQ(first.count("B"), 1);
    second.waitsAllowed = 0;
    Heartbeat(secondEnv).run();
    EXPECT_EQ(second.count("B"), 1) << "once the first ended, a new one runs";
}

// The logout happens during the second beat. That beat and the wait after it are still completed,
// and the next pass ends before a third beat is made.
TEST_F(HeartbeatTest, LoggedOutEndsTheLoopAtItsTop) {
    ScriptedHeartbeat hb;
    hb.behindFirewall = true;
    auto env = hb.env();
    int beats = 0;
    auto fetch = env.fetch;
    env.fetch = [&] {
        if (++beats == 2) hb.loggedOut = true;
        return fetch();
    };
    Heartbeat(env).run();
    EXPECT_EQ(hb.events, (std::vector<std::string>{"B", "W30", "B", "W30"}));
    EXPECT_FALSE(hb.flag.running());
}

}  // namespace
