/*
 * Holds the members present with the time of their last page load and, for each invited member,
 * the names waiting. enter(), present(), members() and invite() each take the mutex and run
 * expire() first, so old entries vanish on the next call and no timer is needed. enter() renews
 * presence and clears the member's own invitations; invite() adds to them.
 */
#include "refservice/ChatRoom.h"

#include <algorithm>

namespace tdv::refservice {

ChatRoom::ChatRoom(Now now) : now_(std::move(now)) {}

void ChatRoom::expire() {
    const TimePoint now = now_();
    // A load exactly 120 seconds old has already expired.
    std::erase_if(present_, [&](const auto& entry) { return now - entry.second >= PresenceTime; });
    auto inRoom = [&](const std::string& m) {
        return std::any_of(present_.begin(), present_.end(), [&](const auto& e) { return e.first == m; });
    };
    // An inviter who left waits for nobody, and a list left empty is erased whole.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        std::erase_if(it->second, [&](const std::string& from) { return !inRoom(from); });
        it = it->second.empty() ? waiting_.erase(it) : std::next(it);
    }
}

void ChatRoom::enter(const std::string& member) {
    std::lock_guard<std::mutex> guard(mutex_);
    expire();
    const TimePoint now = now_();
    auto it = std::find_if(present_.begin(), present_.end(), [&](const auto& e) { return e.first == member; });
    // A reload changes only the time, so the member keeps its place in members().
    if (it != present_.end())
        it->second = now;
    else
        present_.emplace_back(member, now);
    waiting_.erase(member);
}

bool ChatRoom::present(const std::string& member) {
    std::lock_guard<std::mutex> guard(mutex_);
    expire();
    return std::any_of(present_.begin(), present_.end(), [&](const auto& e) { return e.first == member; });
}

std::vector<std::string> ChatRoom::members() {
    std::lock_guard<std::mutex> guard(mutex_);
    expire();
    std::vector<std::string> out;
    for (const auto& e : present_) out.push_back(e.first);
    return out;
}

bool ChatRoom::invite(const std::string& from, const std::string& to, std::vector<std::string>& waitingForTo) {
    std::lock_guard<std::mutex> guard(mutex_);
    expire();
    std::vector<std::string>& waiting = waiting_[to];
    const bool added = std::find(waiting.begin(), waiting.end(), from) == waiting.end();
    if (added) waiting.push_back(from);
    waitingForTo = waiting;
    return added;
}

}  // namespace tdv::refservice
