/*
 * Polls the service from a single thread and acts on what each reply asks for. run() claims the
 * process-wide running flag, then alternates between beat() and 30-second waits until logout, a
 * stop, an ending outcome or a second failure in a row. beat() works through a reply from front to
 * back, and a version difference or a reconnect order ends it before the chat list and the
 * transfer requests are looked at. Fetching, waiting and reconnecting go through HeartbeatEnv.
 */
#include "service/Heartbeat.h"

#include "core/SessionValues.h"
#include "platform/Clock.h"
#include "platform/Sync.h"
#include "service/ChatSeam.h"
#include "service/HeartbeatReply.h"
#include "service/PushSeam.h"
#include "service/ReplyText.h"
#include "service/ServiceFlags.h"
#include "service/ServiceRequest.h"
#include "service/ServiceThreads.h"
#include "service/Session.h"
#include "service/UpdateSeam.h"

#include <climits>
#include <vector>

namespace tdv::service {

namespace {

platform::RecursiveLock HeartbeatLock;
bool HeartbeatRunning = false;

// The loop in run() ends only after this call, made there or in beat(); a flag left set would make
// each later run() return at once.
void clearRunning() {
    platform::LockGuard g(HeartbeatLock);
    HeartbeatRunning = false;
}

constexpr std::uint64_t LoopStep = 30;
constexpr std::uint64_t NormalPeriod = 120;
constexpr std::uint64_t LeechPeriod = 600;
constexpr long MaxReconnectMinutes = 100'000;  // keeps the wait's arithmetic in range

}  // namespace

bool heartbeatRunning() {
    platform::LockGuard g(HeartbeatLock);
    return HeartbeatRunning;
}

std::string fetchHeartbeatReply() {
    ServiceRequest request;
    request.Open(HeartbeatPath + currentSessionUserId(), "GET");
    if (!request.Send()) throw ServiceError();
    std::string body;
    std::vector<char> piece(HeartbeatFirstRead);
    while (true) {
        std::size_t n = request.Read(piece.data(), piece.size());
        // Checked before the append, so the body never grows past the limit.
        if (body.size() + n > MaxHeartbeatReply) throw ServiceError();
        body.append(piece.data(), n);
        // A short read marks the end: 2148 bytes take reads of 2048 and 100, while exactly 2048
        // need one more read that returns 0.
        if (n < piece.size()) break;
    }
    request.Close();
    if (auto nul = body.find('\0'); nul != std::string::npos) body.resize(nul);
    return body;
}

HeartbeatEnv defaultHeartbeatEnv() {
    HeartbeatEnv env;
    env.fetch = fetchHeartbeatReply;
    env.wait = [](std::uint64_t seconds) { return platform::sleepSeconds(seconds); };
    env.reconnect = [](int minutes) { ReconnectRoutine(minutes); };
    env.startReconnect = [] { startReconnectThread(0); };
    env.loggedOut = [] { return core::session().isLoggedOut(); };
    env.behindFirewall = [] { return core::session().BehindFirewall; };
    return env;
}

Heartbeat::Heartbeat(HeartbeatEnv env) : env_(std::move(env)) {}

Heartbeat::Outcome Heartbeat::beat() {
    std::string reply = env_.fetch();
    auto head = parseHeartbeatHead(reply);
    if (!head) throw ServiceError();

    if (!isProgramVersion(head->Version)) {
        // While versions differ nothing else in the reply is looked at.
        bool mandatory = head->Forced == "Yes" ||
                         (offerUpdates() && versionOrdersBefore(ProgramVersion, head->MinVersion));
        if (mandatory) {
            clearRunning();
            RunUpdate(true);
            return Outcome::EndThread;
        }
        if (offerUpdates()) RunUpdate(false);
        return Outcome::Ok;
    }

    if (head->Reconnect != "0") {
        // The reconnect runs on this thread and can wait for a long time, so the flag goes first;
        // a heartbeat started meanwhile would otherwise be turned away.
        clearRunning();
        env_.reconnect(static_cast<int>(leadingDecimal(head->Reconnect, MaxReconnectMinutes)));
        return Outcome::EndThread;
    }

    // The list is present only when Chat is "Yes"; without it the field at this position is
    // already the count, and what follows the count is the records.
    std::size_t pos = head->rest;
    if (head->Chat == "Yes") {
        auto list = cutField(reply, pos);
        if (!list) throw ServiceError();
        startChatPrompt(*list);
    }
    auto count = cutField(reply, pos);
    if (!count) throw ServiceError();
    long n = leadingDecimal(*count, INT_MAX);
    if (n > 0) handlePushRequests(static_cast<int>(n), reply.substr(pos));
    return Outcome::Ok;
}

void Heartbeat::run() {
    {
        platform::LockGuard g(HeartbeatLock);
        if (HeartbeatRunning) return;
        HeartbeatRunning = true;
    }
    bool due = true;
    std::uint64_t seconds = 0;
    int failures = 0;
    while (true) {
        if (env_.loggedOut()) {
            clearRunning();
            return;
        }
        if (due) {
            seconds = 0;
            due = false;
            Outcome outcome;
            try {
                outcome = beat();
            } catch (...) {
                // Whatever was thrown counts as one failed beat and does not leave the thread.
                outcome = Outcome::Failed;
            }
            if (outcome == Outcome::EndThread) return;
            if (outcome == Outcome::Ok) {
                // Only failures in a row count: a single one is followed by the next beat at its
                // usual time.
                failures = 0;
            } else if (++failures >= 2) {
                clearRunning();
                if (env_.wait(static_cast<std::uint64_t>(randomReconnectDelaySeconds())))
                    env_.startReconnect();
                return;
            }
        }
        if (!env_.wait(LoopStep)) {
            clearRunning();
            return;
        }
        // Leech mode is tested first, so it keeps its 600 seconds (20 steps) even behind a
        // firewall. Otherwise a firewalled client beats after each 30-second step, and the rest
        // after 120 seconds (4 steps).
        if (leechMode()) {
            seconds += LoopStep;
            due = seconds >= LeechPeriod;
        } else if (env_.behindFirewall()) {
            due = true;
        } else {
            seconds += LoopStep;
            due = seconds >= NormalPeriod;
        }
    }
}

void HeartbeatThread() { Heartbeat(defaultHeartbeatEnv()).run(); }

void startHeartbeatThread() { startServiceThread([] { HeartbeatThread(); }); }

}  // namespace tdv::service
