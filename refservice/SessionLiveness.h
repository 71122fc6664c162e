#pragma once
// When each logged-in session was last heard from, and whether it is still alive: a
// session that misses a few of its client's heartbeats has ended (a crashed client, a
// lost line), so its files leave the search and its id stops working. Kept in memory:
// a restarted service gives every session it finds a full window to beat again.
#include "platform/Clock.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tdv::refservice {

// The client's beat period in program time: 30 seconds behind a firewall, 120 otherwise,
// 600 while it shares nothing (whatever the firewall).
std::uint64_t heartbeatPeriodMs(bool behindFirewall, bool leech);

class SessionLiveness {
public:
    // Heartbeat periods a session may miss before it ends.
    static constexpr std::uint64_t MissedBeats = 3;

    explicit SessionLiveness(platform::Clock& clock) : clock_(clock) {}

    // A session begins (a login, or one found at start); heard from now.
    void begin(const std::string& id, bool behindFirewall, bool leech = false);
    // The session beat now. False when it is unknown or has ended already.
    bool heard(const std::string& id);
    void setLeech(const std::string& id, bool leech);
    void end(const std::string& id);
    // Known and within its window.
    bool alive(const std::string& id);
    // Removes and returns the sessions whose window has passed.
    std::vector<std::string> takeExpired();

private:
    struct Entry {
        bool behindFirewall = false;
        bool leech = false;
        std::uint64_t lastHeard = 0;
    };
    bool expired(const Entry& e, std::uint64_t now) const;

    platform::Clock& clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> sessions_;
};

}  // namespace tdv::refservice
