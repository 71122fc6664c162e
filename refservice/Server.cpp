#include "refservice/Server.h"

#include "refservice/AdminAccess.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"
#include "refservice/NapsterPages.h"
#include "refservice/Passwords.h"
#include "refservice/PrivateFiles.h"
#include "platform/Socket.h"

#include <chrono>

namespace tdv::refservice {

namespace {

// How often, in program time, the sessions that missed their heartbeats are ended; well
// inside the shortest window (three 30-second beats).
constexpr std::uint64_t ExpiryEveryMs = 10000;

}  // namespace

Server::Server(ServerConfig config)
    : config_(std::move(config)),
      clock_(config_.clock ? *config_.clock : platform::systemClock()),
      liveness_(clock_),
      http_(std::make_unique<HttpService>(config_.limits)),
      hashGate_(concurrentHashes(config_.limits), config_.limits.waitingHashes),
      hashers_(hasherProgramPath(), concurrentHashes(config_.limits)) {}

std::optional<bool> Server::verifyThroughGate(const std::string& storedHash, const std::string& password) {
    auto pass = hashGate_.enter();
    if (!pass) return std::nullopt;
    return hashers_.verify(storedHash, password);
}

Server::~Server() {
    stop();
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard<std::mutex> guard(expiryMutex_);
        expiryStop_ = true;
    }
    expiryWake_.notify_all();
    if (expiry_.joinable()) expiry_.join();
}

bool Server::open(std::string& error) {
    if (!initSodium()) {
        error = "libsodium cannot be initialised";
        return false;
    }
    if (!hashers_.start(error)) return false;
    if (!prepareDatabaseFiles(config_.dbPath, error)) return false;
    store_ = Store::open(config_.dbPath, error);
    if (!store_) return false;
    store_->setRequestLogLimits(config_.requestLog);
    // Sessions from before a restart get a full window to beat again.
    for (const SessionRecord& s : store_->sessions())
        if (s.loggedIn) liveness_.begin(s.id, s.behindFirewall, store_->leech(s.id).value_or(false));
    installRoutes();
    // A login waits for its password hash without holding a worker. Twice as many lane
    // threads as hashers: while one thread reads a request or stores a session, another
    // has its hash running, so no hasher waits for work in a burst.
    http_->setSideLane(std::string("POST ") + LoginPagePath, 2 * concurrentHashes(config_.limits),
                       config_.limits.waitingHashes);
    port_ = http_->bindListening(config_.listenHost, config_.listenPort, error);
    if (port_ < 0) return false;
    http_->widenBacklog();  // without it a burst of connections waits in SYN retries
    startExpiry();
    return true;
}

void Server::startExpiry() {
    expiry_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(expiryMutex_);
        while (!expiryStop_) {
            expiryWake_.wait_for(lock, std::chrono::milliseconds(clock_.realMs(ExpiryEveryMs)));
            if (expiryStop_) break;
            lock.unlock();
            expireSessions();
            lock.lock();
        }
    });
}

void Server::expireSessions() {
    for (const std::string& id : liveness_.takeExpired()) store_->logoutSession(id);
}

void Server::endSession(const std::string& id) {
    store_->logoutSession(id);
    liveness_.end(id);
}

SessionCheck Server::checkSession(const std::string& remoteAddress, const std::string& id) {
    auto session = store_->activeSession(id);
    if (!session) return {};
    if (!liveness_.alive(id)) {
        endSession(id);
        return {};
    }
    if (session->peer != remoteAddress) return {SessionAccess::OtherAddress, std::nullopt};
    return {SessionAccess::Granted, std::move(session)};
}

SessionCheck Server::sessionFor(const Request& req, const std::string& id) { return checkSession(req.remote_addr, id); }

// Holds the real port only after open(); until then port_ is -1.
std::string Server::listenAddress() const { return config_.listenHost + ":" + std::to_string(port_); }

std::string Server::publicHost() const {
    return config_.publicHost.empty() ? listenAddress() : config_.publicHost;
}

bool Server::addMember(const std::string& id, const std::string& password, std::string& error) {
    if (id.empty() || password.empty()) {
        error = "member id and password must not be empty";
        return false;
    }
    if (id == "Visitor") {
        error = "\"Visitor\" is the guest identity, not a member";
        return false;
    }
    for (unsigned char c : id) {
        // The client puts the id into form bodies without escaping.
        if (c < ' ' || c == '&' || c == 0x7f) {
            error = "member id must not contain control characters or \"&\"";
            return false;
        }
    }
    std::optional<std::string> hash;
    {
        auto pass = hashGate_.enter();
        if (!pass) {
            error = "too many passwords are being hashed at once, try again";
            return false;
        }
        hash = hashers_.hash(password);
    }
    if (!hash) {
        error = "the password could not be hashed";
        return false;
    }
    store_->putMember(id, *hash);
    return true;
}

void Server::run() {
    {
        std::lock_guard<std::mutex> guard(runMutex_);
        // Testing and setting the flags under one lock leaves two outcomes: stop() came first and
        // nothing is served, or runStarted_ is set and stop() goes on to end the serving.
        // stopRequested_ is not cleared again, so a stopped server cannot be restarted.
        if (stopRequested_ || port_ < 0) return;
        runStarted_ = true;
    }
    http_->listen_after_bind();
    runEnded_ = true;
}

void Server::start() {
    thread_ = std::thread([this] { run(); });
}

void Server::stop() {
    {
        std::lock_guard<std::mutex> guard(runMutex_);
        stopRequested_ = true;
        // Nothing is being served yet; a run() that comes later sees stopRequested_ and returns at
        // once.
        if (!runStarted_) return;
    }
    http_->stopServing(runEnded_, config_.listenHost, port_);
}

void Server::installRoutes() {
    http_->limitBodies(config_.maxBodyBytes);
    http_->set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const char* text = res.status == 404   ? "no such page"
                           : res.status == 413 ? "request body too large"
                           : res.status == 414 ? "request line too long"
                                               : "bad request";
        res.set_content(text, "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }));
    installClientPages();
    installSharePages();
    installSearchPages();
    installAdminPages();
    installChatPages();
    installNapsterPages(*http_, *store_, config_.deployment, config_.adminToken, config_.maxBodyBytes,
                        [this](const std::string& remote, const std::string& id) { return checkSession(remote, id); });
    installUpdatePages();
}

bool Server::adminAllowed(const Request& req) const {
    return isLoopbackAddress(req.remote_addr) &&
           adminTokenMatches(req.get_header_value("X-Admin-Token"), config_.adminToken);
}

// Page handlers should log through here and not through the store directly, because this is where
// hideSecrets is applied to the text.
void Server::logRequest(const Request& req, const std::string& member, const std::string& text) {
    store_->logRequest(req.path, member, hideSecrets(text));
}

std::string Server::memberOf(const std::string& sessionId) {
    auto s = store_->activeSession(sessionId);
    // searchPage compares against this "-" to tell whether a session is active, so it is more than
    // display text.
    return s ? s->member : "-";
}

}  // namespace tdv::refservice
