#pragma once
// Bringing a session with the service up and down: the session routine, login, logout,
// the reconnect routine every failure ends in, the heartbeat, and the small threads
// around them. One Session object exists per process; its collaborators are passed in.
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "core/UiInterfaces.h"
#include "platform/Clock.h"
#include "platform/Sync.h"
#include "service/session/Heartbeat.h"
#include "service/session/PeerListener.h"
#include "service/session/SessionNeeds.h"
#include "service/session/ServiceThreads.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace tdv::service {

inline constexpr const char* LoginPath = "/stuff/tdv/MP3login.asp";
inline constexpr const char* LogoutPath = "/stuff/tdv/MP3logout.asp?UserID=";
inline constexpr const char* StartPagePath = "/stuff/mp3start.asp";
inline constexpr std::size_t MaxSessionUserIdLength = 44;

struct SessionCollaborators {
    platform::Clock& clock;
    core::SessionValues& values;
    core::SettingsStore& settings;
    ShareLibraryForSession& library;
    PeerListener& peerListener;
    UpdateRunner& updates;
    ChatPrompter& chat;
    PushRequestHandler& pushRequests;
    SavedTicketHandler& savedTicket;
    TransferListView& transfers;
    core::HistorySink& history;
};

class Session {
public:
    explicit Session(SessionCollaborators c);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Waits for the service, opens the peer listener, logs in, starts the heartbeat,
    // rebuilds and uploads the library. Returns when done (its thread then ends).
    void SessionRoutine();
    // True on success. On failure it has waited the random delay and started a reconnect
    // on a new thread; the caller then ends its thread.
    bool Login();
    void Logout();  // afterwards LoggedOut is set
    // Returns false when another reconnect was already in progress (nothing done) or the
    // stop flag ended it; true once its session routine has run.
    bool ReconnectRoutine(int minutes);
    void ShareFolderThread(const std::string& folder);
    void SendNewOptions();  // on the GUI thread; starts a reconnect and returns
    void StartPageThread();
    void HeartbeatThread();
    // True when ServiceHost was replaced by the named host; false on any failure
    // (ServiceHost kept). May run the update flow first.
    bool GetOptimalServer();
    // Sets the leech mode, then posts the report.
    void SendLeechReport(bool sharesNothing);

    // The detached starters.
    void startSessionThread();
    void startReconnectThread(int minutes);
    void startStartPageThread();
    void startShareFolderThread(const std::string& folder);
    void startHeartbeatThread();

    bool reconnectInProgress() const;
    bool heartbeatRunning() const { return heartbeat_.running(); }
    // Set by the leech report when nothing is shared; slows the heartbeat down.
    bool leechMode() const { return leechMode_.load(); }
    // Starts true; cleared when the user declines an optional update.
    bool offerUpdates() const { return offerUpdates_.load(); }
    void setOfferUpdates(bool on) { offerUpdates_.store(on); }

    // The login form as the service expects it, values inserted as they are.
    std::string loginFormBody() const;
    // What a heartbeat of this session works with.
    HeartbeatEnv heartbeatEnv();
    ServiceThreads& threads() { return threads_; }
    platform::Clock& clock() { return c_.clock; }
    // Seeds the generator from the current time (each login does).
    void seedRandom();
    // A random whole number of seconds from 0 to 119: the wait before a reconnect.
    int randomReconnectDelaySeconds();

private:
    bool waitUntilReachable();
    void openListenerIfClosed();
    void closeListener();
    void endReconnect();

    SessionCollaborators c_;
    ServiceThreads threads_;
    HeartbeatFlag heartbeat_;
    mutable platform::RecursiveLock reconnectLock_;
    bool ReconnectInProgress_ = false;
    std::atomic<bool> leechMode_{false};
    std::atomic<bool> offerUpdates_{true};
    std::mutex randomMutex_;
    std::mt19937 generator_{5489u};
};

struct LoginReply {
    bool rejected = false;  // status "Bad!"
    std::string userId;
};
// nullopt without a "?", or with an id the session cannot carry (over 44 bytes, or bytes
// that cannot stand in a request path).
std::optional<LoginReply> parseLoginReply(const std::string& reply);

// "http://" DefaultServiceHost "/stuff/mp3start.asp", with "?ID=" and the id when logged in.
std::string startPageAddress(bool loggedIn, const std::string& sessionUserId);

}  // namespace tdv::service
