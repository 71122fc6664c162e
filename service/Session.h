#pragma once
// Bringing a session with the service up and down: the session routine, login,
// logout, the reconnect routine every failure ends in, and the small threads around them.
#include <optional>
#include <string>

namespace tdv::service {

inline constexpr const char* LoginPath = "/stuff/tdv/MP3login.asp";
inline constexpr const char* LogoutPath = "/stuff/tdv/MP3logout.asp?UserID=";
inline constexpr const char* StartPagePath = "/stuff/mp3start.asp";
inline constexpr std::size_t MaxSessionUserIdLength = 44;

// Waits for the service, opens the peer listener, logs in, starts the heartbeat, rebuilds and
// uploads the library. Returns when done (its thread then ends).
void SessionRoutine();
// True on success. On failure it has waited the random delay and started a reconnect on a
// new thread; the caller then ends its thread.
bool Login();
void Logout();  // afterwards LoggedOut is set
// Returns false when another reconnect was already in progress (nothing done) or the stop
// flag ended it; true once its session routine has run.
bool ReconnectRoutine(int minutes);
void ShareFolderThread(const std::string& folder);
void SendNewOptions();  // on the GUI thread; starts a reconnect and returns
void StartPageThread();

// The detached starters the wiring and the routines use.
void startSessionThread();
void startReconnectThread(int minutes);
void startStartPageThread();
void startShareFolderThread(const std::string& folder);

bool reconnectInProgress();

// The login form as the service expects it, values inserted as they are.
std::string loginFormBody();

struct LoginReply {
    bool rejected = false;  // status "Bad!"
    std::string userId;
};
// nullopt without a "?", or with an id the session cannot carry (over 44 bytes, or bytes
// that cannot stand in a request path).
std::optional<LoginReply> parseLoginReply(const std::string& reply);

// "http://" DefaultServiceHost "/stuff/mp3start.asp", with "?ID=" and the id when logged in.
std::string startPageAddress(bool loggedIn, const std::string& sessionUserId);

// The session values that change while other threads read them, under LoginStateLock.
std::string currentServiceHost();
void setServiceHost(const std::string& host);
std::string currentSessionUserId();

}  // namespace tdv::service
