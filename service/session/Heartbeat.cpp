#include "service/session/Heartbeat.h"

#include "service/session/HeartbeatReply.h"
#include "service/session/OptimalServer.h"
#include "service/http/ReplyText.h"
#include "service/http/ServiceRequest.h"
#include "service/session/Session.h"

#include <climits>
#include <vector>

namespace tdv::service {

namespace {

constexpr std::uint64_t LoopStep = 30;
constexpr std::uint64_t NormalPeriod = 120;
constexpr std::uint64_t LeechPeriod = 600;
constexpr long MaxReconnectMinutes = 100'000;  // keeps the wait's arithmetic in range

// The reply body of one beat, read from the service in pieces of HeartbeatFirstRead.
std::string fetchHeartbeatReply(platform::Clock& clock, const core::SessionValues& values) {
    ServiceRequest request(clock, values);
    request.Open(HeartbeatPath + values.sessionUserId(), "GET");
    if (!request.Send()) throw ServiceError();
    std::string body;
    std::vector<char> piece(HeartbeatFirstRead);
    while (true) {
        std::size_t n = request.Read(piece.data(), piece.size());
        if (body.size() + n > MaxHeartbeatReply) throw ServiceError();
        body.append(piece.data(), n);
        if (n < piece.size()) break;
    }
    request.Close();
    if (auto nul = body.find('\0'); nul != std::string::npos) body.resize(nul);
    return body;
}

}  // namespace

bool HeartbeatFlag::claim() {
    platform::LockGuard g(HeartbeatLock_);
    if (HeartbeatRunning_) return false;
    HeartbeatRunning_ = true;
    return true;
}

void HeartbeatFlag::clear() {
    platform::LockGuard g(HeartbeatLock_);
    HeartbeatRunning_ = false;
}

bool HeartbeatFlag::running() const {
    platform::LockGuard g(HeartbeatLock_);
    return HeartbeatRunning_;
}

HeartbeatEnv Session::heartbeatEnv() {
    HeartbeatEnv env;
    env.fetch = [this] { return fetchHeartbeatReply(c_.clock, c_.values); };
    env.wait = [this](std::uint64_t seconds) { return c_.clock.sleepSeconds(seconds); };
    env.reconnect = [this](int minutes) { ReconnectRoutine(minutes); };
    env.startReconnect = [this] { startReconnectThread(0); };
    env.loggedOut = [this] { return c_.values.isLoggedOut(); };
    env.behindFirewall = [this] { return c_.values.behindFirewall(); };
    env.leechMode = [this] { return leechMode(); };
    env.offerUpdates = [this] { return offerUpdates(); };
    env.runUpdate = [this](bool mandatory) { c_.updates.RunUpdate(mandatory); };
    env.startChatPrompt = [this](std::string list) {
        threads_.start([this, list = std::move(list)]() mutable { c_.chat.ChatPromptThread(std::move(list)); });
    };
    env.handlePushRequests = [this](int count, std::string records) {
        c_.pushRequests.handlePushRequests(count, std::move(records));
    };
    env.reconnectDelaySeconds = [this] { return randomReconnectDelaySeconds(); };
    env.flag = &heartbeat_;
    return env;
}

void Session::HeartbeatThread() { Heartbeat(heartbeatEnv()).run(); }

void Session::startHeartbeatThread() { threads_.start([this] { HeartbeatThread(); }); }

Heartbeat::Heartbeat(HeartbeatEnv env) : env_(std::move(env)) {}

Heartbeat::Outcome Heartbeat::beat() {
    std::string reply = env_.fetch();
    auto head = parseHeartbeatHead(reply);
    if (!head) throw ServiceError();

    if (!isProgramVersion(head->Version)) {
        // While versions differ nothing else in the reply is looked at.
        switch (decideUpdate(head->Version, head->Forced, head->MinVersion, env_.offerUpdates())) {
        case UpdateDecision::Mandatory:
            env_.flag->clear();
            env_.runUpdate(true);
            return Outcome::EndThread;
        case UpdateDecision::Optional: env_.runUpdate(false); break;
        case UpdateDecision::None: break;
        }
        return Outcome::Ok;
    }

    if (head->Reconnect != "0") {
        env_.flag->clear();
        env_.reconnect(static_cast<int>(leadingDecimal(head->Reconnect, MaxReconnectMinutes)));
        return Outcome::EndThread;
    }

    std::size_t pos = head->rest;
    if (head->Chat == "Yes") {
        auto list = cutField(reply, pos);
        if (!list) throw ServiceError();
        env_.startChatPrompt(*list);
    }
    auto count = cutField(reply, pos);
    if (!count) throw ServiceError();
    long n = leadingDecimal(*count, INT_MAX);
    if (n > 0) env_.handlePushRequests(static_cast<int>(n), reply.substr(pos));
    return Outcome::Ok;
}

void Heartbeat::run() {
    if (!env_.flag->claim()) return;
    bool due = true;
    std::uint64_t seconds = 0;
    int failures = 0;
    while (true) {
        if (env_.loggedOut()) {
            env_.flag->clear();
            return;
        }
        if (due) {
            seconds = 0;
            due = false;
            Outcome outcome;
            try {
                outcome = beat();
            } catch (const UpdateEndsThread& ended) {
                // The flag goes first, so the reconnect's session can start its own heartbeat.
                env_.flag->clear();
                if (!ended.waitFirst || env_.wait(static_cast<std::uint64_t>(env_.reconnectDelaySeconds())))
                    env_.startReconnect();
                return;
            } catch (...) {
                outcome = Outcome::Failed;
            }
            if (outcome == Outcome::EndThread) return;
            if (outcome == Outcome::Ok) {
                failures = 0;
            } else if (++failures >= 2) {
                env_.flag->clear();
                if (env_.wait(static_cast<std::uint64_t>(env_.reconnectDelaySeconds()))) env_.startReconnect();
                return;
            }
        }
        if (!env_.wait(LoopStep)) {
            env_.flag->clear();
            return;
        }
        if (env_.leechMode()) {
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

}  // namespace tdv::service
