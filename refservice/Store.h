#pragma once
// The service's SQLite store: members, sessions, the request log, relayed
// transfer requests, the announced version and pending orders. The share lists
// are session data and live in memory (SharedFiles).
// One connection guarded by a mutex; every statement is parameterised.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ProgramVersion.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tdv::refservice {

struct SessionRecord {
    std::string id;
    std::string member;
    std::string ip;
    std::string port;
    std::string speed;
    bool acceptChat = false;
    bool behindFirewall = false;
    std::string version;
    bool loggedIn = true;
    std::string peer;  // the address the login came from; the session's other requests must too
};

struct Announcement {
    std::string version = platform::ProgramVersion;
    std::string forced = "No";
    std::string minVersion = "1.00";
};

struct LoggedRequest {
    long long seq = 0;
    std::string member;
    std::string text;
};

// How much of the request log is kept: each entry's text is cut to maxEntryBytes
// (its beginning kept, with its full size noted), and the oldest entries leave
// once the texts together exceed maxTotalBytes.
struct RequestLogLimits {
    std::size_t maxEntryBytes = 4096;
    std::size_t maxTotalBytes = 8 * 1024 * 1024;
};

class Store {
public:
    static constexpr int LatestVersion = 4;

    // Opens (creating it and its folder's file if needed) and migrates to `targetVersion`.
    // Returns nothing and sets `error` when the file cannot be used.
    static std::unique_ptr<Store> open(const std::string& path, std::string& error,
                                       int targetVersion = LatestVersion);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    int schemaVersion();

    void putMember(const std::string& id, const std::string& passwordHash);
    std::optional<std::string> memberPasswordHash(const std::string& id);

    void addSession(const SessionRecord& s);
    std::optional<SessionRecord> session(const std::string& id);
    // The session if it exists and is logged in.
    std::optional<SessionRecord> activeSession(const std::string& id);
    bool logoutSession(const std::string& id);
    std::vector<SessionRecord> sessions();
    void setLeech(const std::string& sessionId, bool leech);
    std::optional<bool> leech(const std::string& sessionId);
    // Whether the logged-in session takes chat invitations; false when there is no such session.
    bool setAcceptChat(const std::string& sessionId, bool accept);

    Announcement announcement();
    void setAnnouncement(const Announcement& a);

    // Orders for a member's next heartbeat: kind "reconnect" or "chat"; a newer one replaces an older.
    void setOrder(const std::string& member, const std::string& kind, const std::string& value);
    void queueRelay(const std::string& sessionId, const std::string& description);
    long long queuedRelays(const std::string& sessionId);

    // Takes, in one transaction, what the next heartbeat of the session carries: a
    // pending reconnect order alone (the client acts on nothing else in that reply,
    // so the rest stays queued), else the chat order and the queued relays, oldest first.
    struct HeartbeatNews {
        std::optional<std::string> reconnectMinutes;
        std::optional<std::string> chatList;
        std::vector<std::string> relays;
    };
    HeartbeatNews takeHeartbeatNews(const std::string& sessionId, const std::string& member);

    void setRequestLogLimits(const RequestLogLimits& limits);
    // Entries are written a few at a time; every read of the log sees all of them.
    void logRequest(const std::string& page, const std::string& member, const std::string& text);
    std::vector<LoggedRequest> requests(const std::string& page);

    // The members that have a logged-in session.
    std::vector<std::string> loggedInMembers();
    // The member's newest logged-in session, else its newest session at all.
    std::optional<SessionRecord> sharerSession(const std::string& member);

private:
    explicit Store(sqlite3* db);
    bool migrate(int targetVersion, std::string& error);
    void writePendingLog();  // with the lock held
    // The statement for `sql`, prepared on first use and kept (with the lock held).
    sqlite3_stmt* prepared(const std::string& sql);

    std::mutex mutex_;
    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    RequestLogLimits logLimits_;
    struct PendingLogEntry {
        std::string page, member, text;
    };
    std::vector<PendingLogEntry> pendingLog_;
    std::optional<std::size_t> logBytes_;  // what the log's entries hold, counted once, then kept up to date
};

}  // namespace tdv::refservice
