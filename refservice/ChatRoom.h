#pragma once
// Who is in the service's chat room and whom they are waiting for. A member is in the
// room from loading its page until PresenceTime after the last load; the page reloads
// itself every RefreshSeconds while it is open. Kept in memory: the room empties when
// the service restarts, as a web chat's would.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tdv::refservice {

class ChatRoom {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Now = std::function<TimePoint()>;
    static constexpr std::chrono::seconds PresenceTime{120};
    static constexpr int RefreshSeconds = 30;

    explicit ChatRoom(Now now = [] { return std::chrono::steady_clock::now(); });

    // The member (re)loads the room page; the invitations waiting for it are answered.
    void enter(const std::string& member);
    bool present(const std::string& member);
    std::vector<std::string> members();  // in the order they entered

    // `from`, who is in the room, waits for `to`. True when this is a new invitation; the
    // list then holds everyone in the room waiting for `to`, in the order they asked.
    bool invite(const std::string& from, const std::string& to, std::vector<std::string>& waitingForTo);

private:
    void expire();  // under mutex_

    Now now_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, TimePoint>> present_;  // member, last page load
    std::map<std::string, std::vector<std::string>> waiting_;  // invited member -> who waits, oldest first
};

}  // namespace tdv::refservice
