#pragma once
// The reference service: the service's pages the client talks to, over HTTP
// on one listening address, with an admin interface for tests and the demo.
#include "platform/Deployment.h"
#include "refservice/AdmissionGate.h"
#include "refservice/ChatRoom.h"
#include "refservice/HashProcesses.h"
#include "refservice/ServiceLimits.h"
#include "refservice/SessionAccess.h"
#include "refservice/SessionLiveness.h"
#include "refservice/SharedFiles.h"
#include "refservice/Store.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tdv::refservice {

class HttpService;

inline constexpr const char* LoginPagePath = "/stuff/tdv/MP3login.asp";

// The revision history page for the announcement in force.
std::string revisionHistoryPage(const Announcement& a);

struct ServerConfig {
    // Notices and guest password. Relayed records are scrambled by core::Scramble, which
    // reads the process-wide deployment: set it to the same.
    platform::Deployment deployment = platform::Deployment::defaults();
    std::string adminToken;                   // empty: the admin pages refuse everyone
    // Program time for the sessions' heartbeat windows (the program's scaled clock).
    platform::Clock* clock = nullptr;         // null: the program's own clock
    std::string dbPath;
    std::string listenHost = "127.0.0.1";
    int listenPort = 0;                       // 0: any free port
    std::string publicHost;                   // empty: listenHost and the real port
    std::size_t maxBodyBytes = 1024 * 1024;   // larger bodies get 413
    RequestLogLimits requestLog;
    ServiceLimits limits;
};

class Server {
public:
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the store and binds the listening socket; false with `error` set on failure.
    bool open(std::string& error);
    int port() const { return port_; }
    std::string listenAddress() const;  // listenHost:real port
    std::string publicHost() const;     // the Host the optimal-server reply names
    Store& store() { return *store_; }
    SharedFiles& sharedFiles() { return sharedFiles_; }
    AdmissionGate& hashGate() { return hashGate_; }  // every password hash passes it

    // Creates the member or replaces its password; false when the id or password is unusable.
    bool addMember(const std::string& id, const std::string& password, std::string& error);

    // Ends every session that has missed its heartbeats; the server also does it by itself.
    void expireSessions();

    void run();    // serves until stop()
    void start();  // run() on a thread of its own
    void stop();   // safe from any thread, also before start

private:
    using Request = httplib::Request;
    using Response = httplib::Response;

    void installRoutes();
    void installClientPages();
    void installSharePages();
    void installAdminPages();
    void installSearchPages();
    void installChatPages();
    void installUpdatePages();  // the revision history

    // Client pages.
    void optimalServer(const Request& req, Response& res, const std::string& body);
    void login(const Request& req, Response& res, const std::string& body);
    void logout(const Request& req, Response& res);
    void heartbeat(const Request& req, Response& res);
    void relayRequest(const Request& req, Response& res);
    void startPage(const Request& req, Response& res);
    void checkMemberId(const Request& req, Response& res, const std::string& body);
    void mp3Share(const Request& req, Response& res, const std::string& body);
    void otherShare(const Request& req, Response& res, const std::string& body);
    void leechReport(const Request& req, Response& res, const std::string& body);

    // Web site pages (SearchPages.cpp).
    void searchPage(const Request& req, Response& res);
    void ticketPage(const Request& req, Response& res);
    // Chat pages.
    void acceptChat(const Request& req, Response& res, const std::string& body);
    void checkChat(const Request& req, Response& res, const std::string& body);
    void inChat(const Request& req, Response& res, const std::string& body);
    void requestChat(const Request& req, Response& res);
    void chatRoomPage(const Request& req, Response& res);
    void signupPage(const Request& req, Response& res);
    void signup(const Request& req, Response& res, const std::string& body);
    enum class MemberCheck { Good, Bad, Busy };
    MemberCheck checkMember(const std::string& id, const std::string& password);
    enum class Invitation { Passed, Refused, NoSuchPeer };
    // `from`, in the room, invites the member of the peer's session, who must be peerName.
    Invitation passInvitation(const std::string& from, const std::string& peerSession, const std::string& peerName);

    // Admin pages (the caller has checked access).
    void adminVersion(Response& res, const std::string& body);
    void adminReconnect(Response& res, const std::string& body);
    void adminChat(Response& res, const std::string& body);
    void adminMember(Response& res, const std::string& body);
    void adminRequests(const Request& req, Response& res);
    void adminSessions(Response& res);
    void adminShares(const Request& req, Response& res);
    void adminLeech(const Request& req, Response& res);

    // Checks a password against a stored hash through the hash gate on a hasher;
    // nothing when the gate turns it away or no hasher answered.
    std::optional<bool> verifyThroughGate(const std::string& storedHash, const std::string& password);
    bool adminAllowed(const Request& req) const;
    // Whether `req` may act for the session `id` (and the session when it may).
    SessionCheck sessionFor(const Request& req, const std::string& id);
    SessionCheck checkSession(const std::string& remoteAddress, const std::string& id);
    void endSession(const std::string& id);
    void startExpiry();
    // A member id and password as the login and the member check judge them; Busy when
    // the password hashes are all taken.
    enum class Credentials { Accepted, Rejected, Busy };
    Credentials checkCredentials(const std::string& id, const std::string& password);
    void logRequest(const Request& req, const std::string& member, const std::string& text);
    // The member of a logged-in session, or "-".
    std::string memberOf(const std::string& sessionId);

    ServerConfig config_;
    platform::Clock& clock_;
    std::unique_ptr<Store> store_;
    SessionLiveness liveness_;
    SharedFiles sharedFiles_;
    std::unique_ptr<HttpService> http_;
    AdmissionGate hashGate_;
    HashProcesses hashers_;
    ChatRoom chatRoom_;
    std::mutex signupMutex_;
    std::thread thread_;
    int port_ = -1;

    std::mutex runMutex_;
    bool stopRequested_ = false;
    bool runStarted_ = false;
    std::atomic<bool> runEnded_{false};

    std::thread expiry_;
    std::mutex expiryMutex_;
    std::condition_variable expiryWake_;
    bool expiryStop_ = false;
};

}  // namespace tdv::refservice
