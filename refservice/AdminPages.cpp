// The admin interface used by tests and the demo. Only a loopback peer with the
// deployment's admin token gets an answer; form values are standard urlencoded.
//
//   POST /admin/version    Version=&Forced=&MinVersion=   what login and heartbeat announce
//   POST /admin/reconnect  Member=&Minutes=               the member's next heartbeat orders a reconnect, once
//   POST /admin/chat       Member=&List=                  the member's next heartbeat carries Chat Yes and the list, once
//   POST /admin/member     Id=&Password=                  creates a member or replaces its password
//   GET  /admin/requests?page=PATH   "<seq> <member-or-dash> <query-or-body>" per request, oldest first
//   GET  /admin/sessions             "<member> <sessionUserId> <in|out>" per session, oldest first
//   GET  /admin/shares?member=ID     one shared entry per line, fields separated by tabs:
//                                    MP3 entries first: Name Path Size Freq Bits Genre Title Artist Album Comment Year
//                                    then the others:   Name Path Size Type
//   GET  /admin/leech?session=ID     "TRUE", "FALSE", or "-" when the session sent no leech report
// In every read-back, '%', CR and LF in a text are written %25, %0D, %0A; a space in
// a member id is written %20 and a tab in a share field %09, so lines split cleanly.
#include "refservice/Form.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"
#include "refservice/Server.h"

namespace tdv::refservice {

using httplib::Request;
using httplib::Response;

namespace {

// Texts the client splits at "?" must not hold one, nor break a line.
bool usableReplyField(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c == '?' || c < ' ' || c == 0x7f) return false;
    return true;
}

bool requireFields(Response& res, const Form& form, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!form.has(name)) {
            replyText(res, 400, std::string("missing field ") + name);
            return false;
        }
    }
    return true;
}

}  // namespace

void Server::installAdminPages() {
    const std::size_t max = config_.maxBodyBytes;
    auto post = [this, max](const char* path, void (Server::*page)(Response&, const std::string&)) {
        http_->Post(exactPath(path), bodyRoute(max, [this, page](const Request& req, Response& res,
                                                                 const std::string& body) {
                        logRequest(req, "-", body);
                        if (!adminAllowed(req)) {
                            replyText(res, 403, "forbidden");
                            return;
                        }
                        (this->*page)(res, body);
                    }));
    };
    auto get = [this](const char* path, std::function<void(const Request&, Response&)> page) {
        http_->Get(exactPath(path), getRoute([this, page](const Request& req, Response& res) {
                       logRequest(req, "-", queryOfTarget(req.target));
                       if (!adminAllowed(req)) {
                           replyText(res, 403, "forbidden");
                           return;
                       }
                       page(req, res);
                   }));
    };
    post("/admin/version", &Server::adminVersion);
    post("/admin/reconnect", &Server::adminReconnect);
    post("/admin/chat", &Server::adminChat);
    post("/admin/member", &Server::adminMember);
    get("/admin/requests", [this](const Request& q, Response& r) { adminRequests(q, r); });
    get("/admin/sessions", [this](const Request&, Response& r) { adminSessions(r); });
    get("/admin/shares", [this](const Request& q, Response& r) { adminShares(q, r); });
    get("/admin/leech", [this](const Request& q, Response& r) { adminLeech(q, r); });
}

void Server::adminVersion(Response& res, const std::string& body) {
    Form form = Form::parseEncoded(body);
    if (!requireFields(res, form, {"Version", "Forced", "MinVersion"})) return;
    Announcement a{*form.get("Version"), *form.get("Forced"), *form.get("MinVersion")};
    if (!usableReplyField(a.version) || !usableReplyField(a.forced) || !usableReplyField(a.minVersion)) {
        replyText(res, 400, "values must be non-empty, on one line and free of \"?\"");
        return;
    }
    store_->setAnnouncement(a);
    replyText(res, 200, "Ok");
}

void Server::adminReconnect(Response& res, const std::string& body) {
    Form form = Form::parseEncoded(body);
    if (!requireFields(res, form, {"Member", "Minutes"})) return;
    const std::string minutes = *form.get("Minutes");
    long value = 0;
    bool digits = !minutes.empty() && minutes.size() <= 6;
    for (char c : minutes) {
        if (c < '0' || c > '9') digits = false;
        else value = value * 10 + (c - '0');
    }
    // "0" means no reconnect to the client; an order must name at least one minute.
    if (!digits || value < 1) {
        replyText(res, 400, "Minutes must be a whole number from 1 to 999999");
        return;
    }
    store_->setOrder(*form.get("Member"), "reconnect", std::to_string(value));
    replyText(res, 200, "Ok");
}

void Server::adminChat(Response& res, const std::string& body) {
    Form form = Form::parseEncoded(body);
    if (!requireFields(res, form, {"Member", "List"})) return;
    const std::string list = *form.get("List");
    if (!usableReplyField(list)) {
        replyText(res, 400, "List must be non-empty, on one line and free of \"?\"");
        return;
    }
    store_->setOrder(*form.get("Member"), "chat", list);
    replyText(res, 200, "Ok");
}

void Server::adminMember(Response& res, const std::string& body) {
    Form form = Form::parseEncoded(body);
    if (!requireFields(res, form, {"Id", "Password"})) return;
    std::string error;
    if (!addMember(*form.get("Id"), *form.get("Password"), error)) {
        replyText(res, 400, error);
        return;
    }
    replyText(res, 200, "Ok");
}

void Server::adminRequests(const Request& req, Response& res) {
    Form form = Form::parseEncoded(queryOfTarget(req.target));
    if (!requireFields(res, form, {"page"})) return;
    std::string out;
    for (const auto& r : store_->requests(*form.get("page")))
        out += std::to_string(r.seq) + " " + escapeLineText(r.member, " ") + " " + escapeLineText(r.text) + "\n";
    replyText(res, 200, out);
}

void Server::adminSessions(Response& res) {
    std::string out;
    for (const auto& s : store_->sessions())
        out += escapeLineText(s.member, " ") + " " + s.id + (s.loggedIn ? " in\n" : " out\n");
    replyText(res, 200, out);
}

void Server::adminShares(const Request& req, Response& res) {
    Form form = Form::parseEncoded(queryOfTarget(req.target));
    if (!requireFields(res, form, {"member"})) return;
    std::string out;
    for (const auto& entry : sharedFiles_.of(*form.get("member"))) {
        for (std::size_t i = 0; i < entry.size(); ++i) {
            if (i) out += '\t';
            out += escapeLineText(entry[i], "\t");
        }
        out += '\n';
    }
    replyText(res, 200, out);
}

void Server::adminLeech(const Request& req, Response& res) {
    Form form = Form::parseEncoded(queryOfTarget(req.target));
    if (!requireFields(res, form, {"session"})) return;
    auto leech = store_->leech(*form.get("session"));
    replyText(res, 200, leech ? (*leech ? "TRUE" : "FALSE") : "-");
}

}  // namespace tdv::refservice
