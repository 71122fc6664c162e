#pragma once
// The service's SQLite store: members, sessions, the request log, relayed
// transfer requests, the announced version, pending orders and the share lists.
// One connection guarded by a mutex; every statement is parameterised.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProgramVersion.h"

struct sqlite3;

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

enum class ShareKind { Mp3, Other };

// Field counts of one shared entry, in the order the client posts them.
inline constexpr std::size_t Mp3ShareFields = 11;   // Name Path Size Freq Bits Genre Title Artist Album Comment Year
inline constexpr std::size_t OtherShareFields = 4;  // Name Path Size Type

// One shared file as the web site lists it, with the store's key for its download link.
struct SharedFile {
    ShareKind kind = ShareKind::Mp3;
    long long seq = 0;
    std::string member;
    std::string name;
    std::string folder;
    std::string size;
    std::string freq;     // "0" for files that are not MP3s
    std::string bitrate;  // kbit/s; "0" for files that are not MP3s
    std::string type;     // the media letter: "M" for MP3s, the posted type for the others
};

class Store {
public:
    static constexpr int LatestVersion = 3;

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
    void logRequest(const std::string& page, const std::string& member, const std::string& text);
    std::vector<LoggedRequest> requests(const std::string& page);

    // Stores one posted batch of a session. The session's first post of each kind
    // replaces the member's list of that kind; later posts add to it.
    void storeShares(const std::string& sessionId, const std::string& member, ShareKind kind,
                     const std::vector<std::vector<std::string>>& entries);
    // Every entry of the member: the MP3 entries first, then the others, each in posted order.
    std::vector<std::vector<std::string>> shares(const std::string& member);

    // Shared files of members with a logged-in session whose name holds `term`, ASCII
    // letters compared case-insensitively; ordered by name, at most `limit`.
    std::vector<SharedFile> searchShares(const std::string& term, std::size_t limit);
    std::optional<SharedFile> sharedFile(ShareKind kind, long long seq);
    // The member's newest logged-in session, else its newest session at all.
    std::optional<SessionRecord> sharerSession(const std::string& member);

private:
    explicit Store(sqlite3* db);
    bool migrate(int targetVersion, std::string& error);

    std::mutex mutex_;
    sqlite3* db_;
    RequestLogLimits logLimits_;
    std::optional<std::size_t> logBytes_;  // what the log's entries hold, counted once, then kept up to date
};

}  // namespace tdv::refservice
