// The share-list pages and the leech report. Entries are stored under the
// member of the posting session (not the TolvID the body names), and a
// session's first post of each kind replaces the member's list of that kind.
#include "refservice/Form.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"
#include "refservice/Server.h"
#include "refservice/ShareBatch.h"

namespace tdv::refservice {

// Each handler captures this Server, so it must outlive http_'s use of them.
void Server::installSharePages() {
    const std::size_t max = config_.maxBodyBytes;
    http_->Post(exactPath("/stuff/tdv/MP3share.asp"),
                bodyRoute(max, [this](const Request& q, Response& r, const std::string& b) { mp3Share(q, r, b); }));
    http_->Post(exactPath("/stuff/tdv/MP3share_others.asp"),
                bodyRoute(max, [this](const Request& q, Response& r, const std::string& b) { otherShare(q, r, b); }));
    http_->Post(exactPath("/stuff/tdv/MP3_Leech.asp"),
                bodyRoute(max, [this](const Request& q, Response& r, const std::string& b) { leechReport(q, r, b); }));
}

namespace {

// The part both share pages have in common. The session lookup and the request log come in as
// callbacks because this function is no member of Server. Nothing is stored until every check has
// passed: missing fields and batch errors answer 400, and only then a missing session answers 403.
void storeBatch(SharedFiles& shared, httplib::Response& res, const std::string& body, ShareKind kind,
                const std::function<SessionCheck(const std::string&)>& sessionFor,
                const std::function<void(const std::string&)>& log) {
    Form form = Form::parseRaw(body);
    auto id = form.get("UserID");
    const SessionCheck check = id ? sessionFor(*id) : SessionCheck{};
    const auto& session = check.session;
    // Logged ahead of the checks, so that a refused post is in the log as well, under "-" when it
    // has no session.
    log(session ? session->member : "-");
    // Speed and TolvID only have to be present; their values are not used here. UserID is tested
    // too, which makes the later *id valid.
    for (const char* name : {"UserID", "Speed", "TolvID"}) {
        if (!form.has(name)) {
            replyText(res, 400, std::string("missing field ") + name);
            return;
        }
    }
    std::string error;
    auto entries = parseShareBatch(form, kind, error);
    // The batch is empty both on failure and for a Num of 0, so only the error text tells them
    // apart. An empty batch goes on to store, where a session's first post still clears the
    // member's old list.
    if (!error.empty()) {
        replyText(res, 400, error);
        return;
    }
    if (!session) {
        replyText(res, 403, check.access == SessionAccess::OtherAddress
                                ? "Bad! the session logged in from another address"
                                : "Bad! no such session");
        return;
    }
    shared.store(*id, session->member, kind, entries);
    replyText(res, 200, "Ok");
}

}  // namespace

void Server::mp3Share(const Request& req, Response& res, const std::string& body) {
    storeBatch(
        sharedFiles_, res, body, ShareKind::Mp3, [&](const std::string& id) { return sessionFor(req, id); },
        [&](const std::string& m) { logRequest(req, m, body); });
}

void Server::otherShare(const Request& req, Response& res, const std::string& body) {
    storeBatch(
        sharedFiles_, res, body, ShareKind::Other, [&](const std::string& id) { return sessionFor(req, id); },
        [&](const std::string& m) { logRequest(req, m, body); });
}

void Server::leechReport(const Request& req, Response& res, const std::string& body) {
    Form form = Form::parseRaw(body);
    auto id = form.get("ID");
    const SessionCheck check = id ? sessionFor(req, *id) : SessionCheck{};
    const auto& session = check.session;
    logRequest(req, session ? session->member : "-", body);
    for (const char* name : {"Info", "ID", "Leech"}) {
        if (!form.has(name)) {
            replyText(res, 400, std::string("missing field ") + name);
            return;
        }
    }
    // The comparison is exact: "true" in lower case is refused with 400.
    const std::string leech = form.get("Leech").value_or(std::string());
    if (leech != "TRUE" && leech != "FALSE") {
        replyText(res, 400, "Leech must be TRUE or FALSE");
        return;
    }
    if (!session) {
        replyText(res, 403, check.access == SessionAccess::OtherAddress
                                ? "Bad! the session logged in from another address"
                                : "Bad! no such session");
        return;
    }
    // The flag goes both to the session's row and to the liveness entry; updating one alone would
    // let the stored state and the heartbeat window disagree.
    store_->setLeech(*id, leech == "TRUE");
    liveness_.setLeech(*id, leech == "TRUE");  // a client that shares nothing beats less often
    replyText(res, 200, "Ok");
}

}  // namespace tdv::refservice
