// The chat pages: whether a member takes invitations, whether a peer can be invited,
// whether a member is in the room, passing an invitation on, the room itself (a page
// that lists who is in it), and the sign-up page the client offers guests who want
// to chat. An invitation reaches the invited member's next heartbeat as its chat list.
#include "refservice/Form.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"
#include "refservice/Passwords.h"
#include "refservice/Server.h"

namespace tdv::refservice {

using httplib::Request;
using httplib::Response;

namespace {

// Must be spelled exactly as the member name login() gives guest sessions, since the chat checks
// below recognise a guest by this text alone.
constexpr const char* GuestMember = "Visitor";
// HisUserId must be present even when nobody is invited, and then holds this word. chatRoomPage()
// opens the room without an invitation, while requestChat() answers "No".
constexpr const char* NoPeer = "None";

// A member id the heartbeat's chat list can carry: the client cuts the list at "?".
bool listableMember(const std::string& member) {
    // An empty name would leave nothing to show between the separators of joinNames().
    if (member.empty()) return false;
    // The bytes are read as unsigned so that those of 0x80 and above, as in UTF-8 names, pass.
    // Where char is signed they would be negative and fail the c < ' ' test.
    for (unsigned char c : member)
        if (c == '?' || c < ' ' || c == 0x7f) return false;
    return true;
}

// {"ann", "bob"} gives "ann, bob", and an empty list gives an empty text.
std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The title is escaped here but the body goes in as it stands, because it holds markup. Callers
// must pass each name or other outside text in the body through htmlEscape() first.
void replyPage(Response& res, int status, const std::string& title, const std::string& body,
               bool refresh = false) {
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">";
    // The reload keeps a member present: loads come every 30 seconds and presence lasts 120, so a
    // few late or lost reloads do not drop anyone from the room.
    if (refresh) html += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(ChatRoom::RefreshSeconds) + "\">";
    html += "<title>" + htmlEscape(title) + "</title></head>\n<body>\n" + body + "</body></html>\n";
    res.status = status;
    // The room's address carries the member's password: no cache keeps it, no link hands it on.
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(html, "text/html; charset=utf-8");
}

}  // namespace

void Server::installChatPages() {
    const std::size_t max = config_.maxBodyBytes;
    // These helpers are gone when this method returns, so the handlers they register copy the
    // member pointer and `this` instead of referring to the locals. The Server must therefore
    // outlive the requests that http_ serves.
    auto post = [this, max](const char* path, void (Server::*page)(const Request&, Response&, const std::string&)) {
        http_->Post(exactPath(path), bodyRoute(max, [this, page](const Request& q, Response& r, const std::string& b) {
                        (this->*page)(q, r, b);
                    }));
    };
    auto get = [this](const char* path, void (Server::*page)(const Request&, Response&)) {
        http_->Get(exactPath(path), getRoute([this, page](const Request& q, Response& r) { (this->*page)(q, r); }));
    };
    post("/stuff/tdv/MP3acceptChat.asp", &Server::acceptChat);
    post("/stuff/tdv/MP3checkChat.asp", &Server::checkChat);
    post("/stuff/tdv/MP3inChat.asp", &Server::inChat);
    get("/stuff/tdv/mp3RequestChat.asp", &Server::requestChat);
    get("/stuff/LoginAndEnterChat.asp", &Server::chatRoomPage);
    get("/stuff/signup.asp", &Server::signupPage);
    // The same address shows the form on GET and takes its fields on POST.
    post("/stuff/signup.asp", &Server::signup);
}

Server::MemberCheck Server::checkMember(const std::string& id, const std::string& password) {
    if (id == GuestMember) return MemberCheck::Bad;  // chat is for registered members
    auto hash = store_->memberPasswordHash(id);
    if (!hash) return MemberCheck::Bad;
    const auto verified = verifyThroughGate(*hash, password);
    if (!verified) return MemberCheck::Busy;
    return *verified ? MemberCheck::Good : MemberCheck::Bad;
}

// Callers make sure that `from` is in the room first: requestChat() tests it and chatRoomPage()
// enters it. Otherwise the next expire() in ChatRoom would drop the invitation again.
Server::Invitation Server::passInvitation(const std::string& from, const std::string& peerSession,
                                          const std::string& peerName) {
    auto peer = store_->activeSession(peerSession);
    // The session id and the member name must belong together. If the session now belongs to
    // another member, the invitation is not passed to that person but answered as if the peer were
    // offline.
    if (!peer || peer->member != peerName) return Invitation::NoSuchPeer;
    // The inviter's name is tested too, because it is what travels in the peer's chat list: a "?"
    // in it would cut off the names after it.
    if (!peer->acceptChat || peer->member == GuestMember || peer->member == from || !listableMember(from))
        return Invitation::Refused;
    // Receives everyone waiting for the peer, not just the new name. If bob already waits and ann
    // invites, the order's text becomes "bob, ann", so bob is not lost from it.
    std::vector<std::string> waiting;
    // A reloaded room page repeats its invitation: only a new one reaches the heartbeat.
    if (chatRoom_.invite(from, peer->member, waiting)) store_->setOrder(peer->member, "chat", joinNames(waiting));
    return Invitation::Passed;
}

void Server::acceptChat(const Request& req, Response& res, const std::string& body) {
    Form form = Form::parseRaw(body);
    auto id = form.get("UserID");
    auto accept = form.get("AcceptChat");
    logRequest(req, id ? memberOf(*id) : "-", body);
    if (!id || !accept) {
        replyText(res, 400, std::string("missing field ") + (id ? "AcceptChat" : "UserID"));
        return;
    }
    if (*accept != "1" && *accept != "0") {
        replyText(res, 400, "AcceptChat must be 1 or 0");
        return;
    }
    if (sessionFor(req, *id).access != SessionAccess::Granted || !store_->setAcceptChat(*id, *accept == "1")) {
        replyText(res, 403, "Bad! no such session");
        return;
    }
    replyText(res, 200, "Ok");
}

void Server::checkChat(const Request& req, Response& res, const std::string& body) {
    Form form = Form::parseRaw(body);
    auto id = form.get("UserID");
    logRequest(req, "-", body);
    if (!id) {
        replyText(res, 400, "missing field UserID");
        return;
    }
    auto peer = store_->activeSession(*id);
    // Offline, not accepting and guest all give the same "No". An "Ok" does not promise that an
    // invitation will pass, since passInvitation() also compares the names and refuses an
    // invitation to oneself.
    replyText(res, 200, peer && peer->acceptChat && peer->member != GuestMember ? "Ok" : "No");
}

void Server::inChat(const Request& req, Response& res, const std::string& body) {
    Form form = Form::parseRaw(body);
    // Unlike in acceptChat() and checkChat(), UserID holds a member id here, not a session id,
    // because ChatRoom knows people by member id.
    auto member = form.get("UserID");
    logRequest(req, "-", body);
    if (!member) {
        replyText(res, 400, "missing field UserID");
        return;
    }
    replyText(res, 200, chatRoom_.present(*member) ? "Yes" : "No");
}

void Server::requestChat(const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    Form form = Form::parseRaw(query);
    // The first absent field in this order is the one reported. HisTolvId is not required: left
    // out, it becomes an empty name that passInvitation() compares with the session's member.
    for (const char* name : {"MyTolvId", "Password", "HisUserId"}) {
        if (!form.has(name)) {
            logRequest(req, "-", query);
            replyText(res, 400, std::string("missing field ") + name);
            return;
        }
    }
    // The loop above has shown these fields to be present, so the optionals can be dereferenced.
    const std::string member = *form.get("MyTolvId");
    const MemberCheck check = checkMember(member, *form.get("Password"));
    // Logged after the check, so the log names a member only when the password was right. A wrong
    // or unchecked claim is logged as "-".
    logRequest(req, check == MemberCheck::Good ? member : "-", query);
    if (check == MemberCheck::Busy) {
        replyText(res, 503, "too many passwords are being checked at once, try again");
        return;
    }
    if (check == MemberCheck::Bad) {
        replyText(res, 403, "Bad! member id or password");
        return;
    }
    const std::string peerSession = *form.get("HisUserId");
    // Only a member waiting in the room can ask someone to join it.
    if (peerSession == NoPeer || !chatRoom_.present(member)) {
        replyText(res, 200, "No");
        return;
    }
    const Invitation sent = passInvitation(member, peerSession, form.get("HisTolvId").value_or(std::string()));
    // Refused and NoSuchPeer both become "No"; only the room page tells them apart.
    replyText(res, 200, sent == Invitation::Passed ? "Ok" : "No");
}

// Each reload repeats the whole request, so the password is checked and the invitation passed
// again every 30 seconds. The error replies carry no refresh, so after one of them the page stays
// until the user reloads it.
void Server::chatRoomPage(const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    Form form = Form::parseRaw(query);
    for (const char* name : {"MyTolvId", "Password", "HisUserId"}) {
        if (!form.has(name)) {
            logRequest(req, "-", query);
            replyPage(res, 400, "Tolvane Dovrel", "<p>This address is not a chat room address.</p>\n");
            return;
        }
    }
    const std::string member = *form.get("MyTolvId");
    const MemberCheck check = checkMember(member, *form.get("Password"));
    logRequest(req, check == MemberCheck::Good ? member : "-", query);
    if (check == MemberCheck::Busy) {
        replyPage(res, 503, "Tolvane Dovrel", "<p>The chat room is busy. Reload this page in a moment.</p>\n");
        return;
    }
    if (check == MemberCheck::Bad) {
        // Not the room: its title must not be taken for the room's window.
        replyPage(res, 403, "Tolvane Dovrel - chat",
                  "<p>The chat room is for registered members: the member id or the password is wrong.</p>\n");
        return;
    }
    // Entering comes before the invitation, because invite() expects the inviter to be in the
    // room. It also drops the invitations waiting for this member, and makes the member appear in
    // its own list below.
    chatRoom_.enter(member);
    std::string body = "<h1>Tolvane Chat</h1>\n";
    const std::string peerSession = *form.get("HisUserId");
    if (peerSession != NoPeer) {
        const std::string peerName = form.get("HisTolvId").value_or(std::string());
        // A repeated invitation still counts as Passed, so the page keeps its "has been invited"
        // line on each reload although no new order is set.
        switch (passInvitation(member, peerSession, peerName)) {
            case Invitation::Passed:
                body += "<p>" + htmlEscape(peerName) + " has been invited to join you.</p>\n";
                break;
            case Invitation::Refused:
                body += "<p>" + htmlEscape(peerName) + " is not accepting invitations at this time.</p>\n";
                break;
            case Invitation::NoSuchPeer:
                // The name is left out because the session may be online under a different member
                // than the address claims.
                body += "<p>The member you asked for is not online.</p>\n";
                break;
        }
    }
    body += "<h2>In the room</h2>\n<ul id=\"members\">\n";
    for (const std::string& m : chatRoom_.members()) body += "<li>" + htmlEscape(m) + "</li>\n";
    body += "</ul>\n<p>Close this window to leave the room.</p>\n";
    // The title begins differently from the error pages' titles, which is how the room's window
    // can be told from them.
    replyPage(res, 200, "Tolvane Chat - " + member, body, /*refresh=*/true);
}

void Server::signupPage(const Request& req, Response& res) {
    logRequest(req, "-", queryOfTarget(req.target));
    // The maxlength limits are applied by the browser only, so signup() can receive longer values
    // from other callers.
    replyPage(res, 200, "Tolvane Dovrel - sign up",
              "<h1>Become a member</h1>\n<p>Members can chat with each other. Choose a member id and a password, "
              "then enter both in the client's options.</p>\n"
              "<form method=\"post\" action=\"/stuff/signup.asp\">\n"
              "<p><label>Member id <input name=\"Id\" maxlength=\"64\"></label></p>\n"
              "<p><label>Password <input name=\"Password\" type=\"password\" maxlength=\"31\"></label></p>\n"
              "<p><button type=\"submit\">Sign up</button></p>\n</form>\n");
}

void Server::signup(const Request& req, Response& res, const std::string& body) {
    logRequest(req, "-", body);
    // A browser posts this form, so values arrive percent-encoded with "+" for a space, unlike the
    // raw texts of the client's pages.
    Form form = Form::parseEncoded(body);
    // A missing field is treated as an empty one; an empty id is then turned down by
    // listableMember().
    const std::string id = form.get("Id").value_or(std::string());
    const std::string password = form.get("Password").value_or(std::string());
    std::string error;
    {
        // The check and the creation go together, so two sign-ups cannot both take an id.
        std::lock_guard<std::mutex> guard(signupMutex_);
        // An empty id skips the lookup and gets the message about its form instead. An id that
        // exists is reported as taken before its characters are looked at.
        if (!id.empty() && store_->memberPasswordHash(id))
            error = "that member id is taken";
        else if (!listableMember(id))
            error = "a member id must not be empty nor hold \"?\" or control characters";
        else
            addMember(id, password, error);
    }
    // addMember() reports failure through `error` as well, so an empty text here means that the
    // member was created.
    if (!error.empty()) {
        replyPage(res, 400, "Tolvane Dovrel - sign up", "<p>Sign-up failed: " + htmlEscape(error) + ".</p>\n");
        return;
    }
    replyPage(res, 200, "Tolvane Dovrel - welcome",
              "<p>Welcome, " + htmlEscape(id) + ". Enter your member id and password in the client's options.</p>\n");
}

}  // namespace tdv::refservice
