// The pages the client's session talks to: optimal server, login, logout,
// heartbeat, relay requests, the start page, and the options dialog's member check.
#include "refservice/AdminAccess.h"
#include "refservice/Form.h"
#include "refservice/Html.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"
#include "refservice/Passwords.h"
#include "refservice/Replies.h"
#include "refservice/SearchPages.h"
#include "refservice/SitePage.h"
#include "refservice/Server.h"
#include "refservice/TicketBuilder.h"

#include <sodium.h>

namespace tdv::refservice {

using httplib::Request;
using httplib::Response;

namespace {

// The name of the first field of `names` missing from the form, or empty.
std::string firstMissing(const Form& form, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (!form.has(name)) return name;
    return {};
}

// Answers 400 and returns true when a field is missing, so the caller must return at once. An
// empty name leaves the response untouched and returns false.
bool missingReply(Response& res, const std::string& missing) {
    if (missing.empty()) return false;
    replyText(res, 400, "missing field " + missing);
    return true;
}

// The program version the client reported at login: "1.65" followed by the letter "a".
std::string reportedProgramVersion(const std::string& loginVersion) {
    // Takes off one trailing letter, so "1.65a" gives "1.65" and "1.65" stays as it is. The empty
    // text is tested first because back() on it is undefined.
    if (!loginVersion.empty() && loginVersion.back() == 'a') return loginVersion.substr(0, loginVersion.size() - 1);
    return loginVersion;
}

// sodium_memcmp reads the same number of bytes from both texts, so the sizes must agree before it
// is called. Its time does not tell where texts of equal size differ; unequal sizes return at
// once.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Relayed requests waiting for one uploader's next heartbeat; keeps that reply small.
constexpr long long MaxQueuedRelays = 100;

}  // namespace

// Binds the client paths to their handlers. The handlers capture this, so the Server must outlive
// the routes, and the body limit is read once here, so a later change to the configuration does
// not reach them.
void Server::installClientPages() {
    const std::size_t max = config_.maxBodyBytes;
    using namespace std::placeholders;
    http_->Post(exactPath("/stuff/GetOptimalServer.asp"),
                bodyRoute(max, [this](const Request& q, Response& r, const std::string& b) { optimalServer(q, r, b); }));
    http_->Post(exactPath(LoginPagePath),
                bodyRoute(max, [this](const Request& q, Response& r, const std::string& b) { login(q, r, b); }));
    http_->Get(exactPath("/stuff/tdv/MP3logout.asp"), getRoute([this](const Request& q, Response& r) { logout(q, r); }));
    http_->Get(exactPath("/stuff/tdv/MP3heartbeat.asp"),
               getRoute([this](const Request& q, Response& r) { heartbeat(q, r); }));
    http_->Get(exactPath("/stuff/tdv/MP3request.asp"),
               getRoute([this](const Request& q, Response& r) { relayRequest(q, r); }));
    http_->Get(exactPath("/stuff/mp3start.asp"), getRoute([this](const Request& q, Response& r) { startPage(q, r); }));
    http_->Post(exactPath("/stuff/tdv/MP3CheckTolvID.asp"),
                bodyRoute(max, [this](const Request& q, Response& r, const std::string& b) { checkMemberId(q, r, b); }));
}

void Server::optimalServer(const Request& req, Response& res, const std::string& body) {
    logRequest(req, "-", body);
    Form form = Form::parseRaw(body);
    auto info = form.get("Info");
    if (!info) {
        replyText(res, 400, "missing field Info");
        return;
    }
    const std::string& notice = config_.deployment.FormNotice;
    // wire is the notice with its spaces alone written as %20: "a b" becomes "a%20b". That form is
    // compared before decoding, so a notice that itself holds a text like %41 still matches; other
    // percent-encoded forms are accepted by the decoded comparison, where "+" stays a plus.
    std::string wire;
    for (char c : notice) wire += c == ' ' ? std::string("%20") : std::string(1, c);
    if (*info != wire && percentDecode(*info, false) != notice) {
        replyText(res, 400, "Info is not this service's notice");
        return;
    }
    replyText(res, 200, optimalServerReply(config_.deployment.ReplyNotice, store_->announcement(), publicHost()));
}

// Checks the fields, then the credentials, and only then creates a session, so a 400 or 503 leaves
// none behind. Rejected credentials still give a session, with the member name Visitor; the reply
// is "Good?" or "Bad!?" followed by its id.
void Server::login(const Request& req, Response& res, const std::string& body) {
    Form form = Form::parseRaw(body);
    // get() is dereferenced below without a test, which is valid only because these names are
    // checked here.
    std::string missing =
        firstMissing(form, {"IP", "Port", "Speed", "TolvID", "TolvPW", "AcceptChat", "behindFW", "Version"});
    if (!missing.empty()) {
        logRequest(req, "-", body);
        missingReply(res, missing);
        return;
    }
    const std::string id = *form.get("TolvID");
    const Credentials credentials = checkCredentials(id, *form.get("TolvPW"));
    if (credentials == Credentials::Busy) {
        logRequest(req, "-", body);
        replyText(res, 503, "too many logins at once, try again");
        return;
    }
    const bool accepted = credentials == Credentials::Accepted;

    SessionRecord s;
    s.id = newSessionId();
    s.member = accepted ? id : "Visitor";
    // ip and port are kept as the client announced them, and relayRequest later compares against
    // them; peer is the address the request came from.
    s.ip = *form.get("IP");
    s.port = *form.get("Port");
    s.speed = *form.get("Speed");
    s.acceptChat = *form.get("AcceptChat") == "1";
    s.behindFirewall = *form.get("behindFW") == "1";
    s.version = *form.get("Version");
    s.loggedIn = true;
    s.peer = req.remote_addr;
    // The client learns the id from the reply, so the session is stored and its liveness begun
    // before a heartbeat can name it.
    store_->addSession(s);
    liveness_.begin(s.id, s.behindFirewall);
    logRequest(req, s.member, body);
    // A rejected member goes on as a visitor with the session given here.
    replyText(res, 200, (accepted ? "Good?" : "Bad!?") + s.id);
}

// Busy means that no verdict was reached, so callers answer 503 and not a rejection. Visitor is
// compared with the configured guest password without a hash; other ids need a stored hash, and an
// id without one is rejected before the gate.
Server::Credentials Server::checkCredentials(const std::string& id, const std::string& password) {
    if (id == "Visitor")
        return sameText(password, config_.deployment.GuestPassword) ? Credentials::Accepted : Credentials::Rejected;
    auto hash = store_->memberPasswordHash(id);
    if (!hash) return Credentials::Rejected;
    const auto verified = verifyThroughGate(*hash, password);
    if (!verified) return Credentials::Busy;
    return *verified ? Credentials::Accepted : Credentials::Rejected;
}

// The client reads at most 7 bytes and looks for "Good" before the first "?"; every
// answer about the member comes with status 200, since the client counts an error
// page as a failed check, which keeps the identity.
void Server::checkMemberId(const Request& req, Response& res, const std::string& body) {
    Form form = Form::parseRaw(body);
    const std::string missing = firstMissing(form, {"TolvID", "TolvPW"});
    if (!missing.empty()) {
        logRequest(req, "-", body);
        missingReply(res, missing);
        return;
    }
    const std::string id = *form.get("TolvID");
    const Credentials credentials = checkCredentials(id, *form.get("TolvPW"));
    logRequest(req, credentials == Credentials::Accepted ? id : "-", body);
    if (credentials == Credentials::Busy) {
        replyText(res, 503, "too many checks at once, try again");
        return;
    }
    replyText(res, 200, credentials == Credentials::Accepted ? "Good" : "Bad!");
}

// The member's name is looked up for the log before the session ends. sessionFor then separates a
// session from another address, 403, from an id with no session, 404, and only what passes both is
// ended.
void Server::logout(const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    Form form = Form::parseRaw(query);
    auto id = form.get("UserID");
    logRequest(req, id ? memberOf(*id) : "-", query);
    if (!id) {
        replyText(res, 400, "missing field UserID");
        return;
    }
    const SessionCheck check = sessionFor(req, *id);
    if (check.access == SessionAccess::OtherAddress) {
        replyText(res, 403, "Bad! the session logged in from another address");
        return;
    }
    if (check.access == SessionAccess::NoSession) {
        replyText(res, 404, "Bad!");
        return;
    }
    endSession(*id);
    replyText(res, 200, "Ok");
}

// Answers a client's regular beat. The session must exist, match the caller's address and still be
// accepted by liveness_ before the news is taken, so a refused beat takes nothing that waits for
// the session.
void Server::heartbeat(const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    Form form = Form::parseRaw(query);
    auto id = form.get("UserID");
    if (!id) {
        logRequest(req, "-", query);
        replyText(res, 400, "missing field UserID");
        return;
    }
    const SessionCheck check = sessionFor(req, *id);
    const auto& session = check.session;
    logRequest(req, session ? session->member : "-", query);
    if (check.access == SessionAccess::OtherAddress) {
        // Its replies carry the session's relayed requests: for its own client only.
        replyText(res, 403, "Bad! the session logged in from another address");
        return;
    }
    if (!session || !liveness_.heard(*id)) {
        // No "?" at all: the client counts a failed beat and, at the second, reconnects.
        replyText(res, 200, "Bad!");
        return;
    }
    Announcement a = store_->announcement();
    Store::HeartbeatNews news;
    // While the versions differ the client reads nothing after MinVersion, so
    // orders and relayed requests wait for a reply it will act on.
    if (reportedProgramVersion(session->version) == a.version) news = store_->takeHeartbeatNews(*id, session->member);
    // A null pointer tells an absent chat list from an empty one; it refers into news, which lives
    // until the reply is built.
    replyText(res, 200,
              heartbeatReply(a, news.reconnectMinutes.value_or("0"), news.chatList ? &*news.chatList : nullptr,
                             news.relays));
}

// Queues a transfer description for the uploader's next heartbeat. The checks run from who asks,
// through whom it is for and what it says, to how much already waits, and nothing is queued unless
// they pass.
void Server::relayRequest(const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    Form form = Form::parseRaw(query);
    // The requester writes the bytes a request target cannot carry (and "%" and "&") as %XX.
    auto value = [&](const char* name) { return percentDecode(form.get(name).value_or(std::string()), false); };
    // The optional keeps an absent Requester apart from an empty one. The session is looked up
    // before missing fields are answered, so that the log can name the requester even for an
    // incomplete request.
    auto requesterId = form.get("Requester") ? std::optional<std::string>(value("Requester")) : std::nullopt;
    const SessionCheck check = requesterId ? sessionFor(req, *requesterId) : SessionCheck{};
    const auto& requester = check.session;
    logRequest(req, requester ? requester->member : "-", query);
    if (missingReply(res, firstMissing(form, {"Requester", "UserID", "Filepath", "Filename", "Size", "Port", "IP"})))
        return;
    if (check.access == SessionAccess::OtherAddress) {
        replyText(res, 403, "Bad! the requester logged in from another address");
        return;
    }
    if (!requester) {
        replyText(res, 403, "Bad! the requester has no session");
        return;
    }
    const std::string uploader = value("UserID");
    // A stored session is not enough: the uploader must also count as alive in liveness_, or the
    // entry would wait for a heartbeat that may not come.
    if (!store_->activeSession(uploader) || !liveness_.alive(uploader)) {
        replyText(res, 404, "Bad! no such session");
        return;
    }
    // Percent-decoding comes first, then the FormSafe substitution is undone: "My%2ASong" becomes
    // "My*Song" and then "My Song". The folder goes through the path variant, which keeps "/" as
    // its separator.
    const std::string folder = undoFormSafePath(value("Filepath"));
    const std::string name = undoFormSafe(value("Filename"));
    const std::string ip = value("IP"), port = value("Port"), size = value("Size");
    const std::string fields[] = {folder, name, ip, port, size};
    for (const auto& f : fields) {
        // The check sees decoded values, so a "?" sent as %3F is refused too.
        if (!usableDescriptionField(f)) {
            replyText(res, 400, "fields must be non-empty and free of \"?\"");
            return;
        }
    }
    // Being decimal is not enough for the port, which is compared below as text with the one from
    // the login: "06699" does not match "6699".
    if (!isDecimal(size) || !isDecimal(port)) {
        replyText(res, 400, "Size and Port must be decimal numbers");
        return;
    }
    // The uploader connects to the address named here: only the requester's own listener,
    // as it announced it at login, so that no one can send a member's client elsewhere.
    if (ip != requester->ip || port != requester->port) {
        replyText(res, 403, "Bad! IP and Port are not the ones the requester logged in with");
        return;
    }
    const std::string description = relayDescription(folder, name, ip, port, size, *requesterId);
    if (description.size() > MaxDescriptionBytes) {
        replyText(res, 400, "the transfer description is longer than 255 bytes");
        return;
    }
    if (store_->queuedRelays(uploader) >= MaxQueuedRelays) {
        replyText(res, 503, "too many relayed requests wait for this member");
        return;
    }
    store_->queueRelay(uploader, description);
    replyText(res, 200, "Ok");
}

void Server::startPage(const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    Form form = Form::parseRaw(query);
    auto id = form.get("ID");
    std::string member = id ? memberOf(*id) : "-";
    logRequest(req, member, query);
    std::string html = sitePageHead("Tolvane Dovrel");
    if (member != "-") html += "<p>Welcome, " + htmlEscape(member) + ".</p>\n";
    else html += "<p>Welcome. Log in with the Tolvane Dovrel client to share and download.</p>\n";
    // An absent ID gives "-" above, so id is dereferenced only when it holds a value. A caller
    // without a member gets a search form with an empty session id.
    html += searchFormHtml(member != "-" ? *id : std::string(), {});
    html += SitePageTail;
    res.status = 200;
    res.set_content(html, "text/html; charset=utf-8");
}

}  // namespace tdv::refservice
