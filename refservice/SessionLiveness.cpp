#include "refservice/SessionLiveness.h"

namespace tdv::refservice {

std::uint64_t heartbeatPeriodMs(bool behindFirewall, bool leech) {
    if (leech) return 600000;
    return behindFirewall ? 30000 : 120000;
}

bool SessionLiveness::expired(const Entry& e, std::uint64_t now) const {
    return now - e.lastHeard > MissedBeats * heartbeatPeriodMs(e.behindFirewall, e.leech);
}

void SessionLiveness::begin(const std::string& id, bool behindFirewall, bool leech) {
    const std::uint64_t now = clock_.tickCount();
    std::lock_guard<std::mutex> guard(mutex_);
    sessions_[id] = Entry{behindFirewall, leech, now};
}

bool SessionLiveness::heard(const std::string& id) {
    const std::uint64_t now = clock_.tickCount();
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || expired(it->second, now)) return false;
    it->second.lastHeard = now;
    return true;
}

void SessionLiveness::setLeech(const std::string& id, bool leech) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) it->second.leech = leech;
}

void SessionLiveness::end(const std::string& id) {
    std::lock_guard<std::mutex> guard(mutex_);
    sessions_.erase(id);
}

bool SessionLiveness::alive(const std::string& id) {
    const std::uint64_t now = clock_.tickCount();
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = sessions_.find(id);
    return it != sessions_.end() && !expired(it->second, now);
}

std::vector<std::string> SessionLiveness::takeExpired() {
    const std::uint64_t now = clock_.tickCount();
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> out;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (expired(it->second, now)) {
            out.push_back(it->first);
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

}  // namespace tdv::refservice
