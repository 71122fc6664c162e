/*
 * Logs the member in and out and keeps the session values in step with the service's answer.
 * Login() picks a server, posts the form built from the session, and takes the user id from the
 * reply; a rejected member goes on as a visitor under the id that came with the rejection. A
 * failure at any step ends in a delayed reconnect on another thread.
 */
#include "core/CommandChannel.h"
#include "core/History.h"
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "service/OptimalServer.h"
#include "service/ReplyText.h"
#include "service/ServiceRequest.h"
#include "service/ServiceThreads.h"
#include "service/Session.h"

namespace tdv::service {

namespace {

// The id is appended to request paths as it is, so a blank, control byte or URL delimiter would
// alter the request. The unsigned type lets bytes from 0x80 up pass; an empty id passes too.
bool usableInPath(const std::string& id) {
    for (unsigned char ch : id)
        if (ch <= ' ' || ch == 0x7f || ch == '?' || ch == '#' || ch == '&' || ch == '%') return false;
    return true;
}

}  // namespace

std::string loginFormBody() {
    core::SessionValues& s = core::session();
    bool chat = core::appSettings().settings.ChatAccept;
    return "IP=" + s.LocalIp + "&Port=" + s.LocalPort + "&Speed=" + s.ConnectionSpeed +
           "&TolvID=" + s.memberName + "&TolvPW=" + s.memberPassword +
           "&AcceptChat=" + (chat ? "1" : "0") + "&behindFW=" + (s.BehindFirewall ? "1" : "0") +
           "&Version=" + ProgramVersion + "a";
}

// "Bad!?42" gives a rejected login with id "42", and any other text before the first '?' an
// accepted one. No '?' at all gives nullopt, which Login() treats as a failure.
std::optional<LoginReply> parseLoginReply(const std::string& reply) {
    std::size_t mark = reply.find('?');
    if (mark == std::string::npos) return std::nullopt;
    LoginReply out;
    out.rejected = reply.compare(0, mark, "Bad!") == 0 && mark == 4;
    out.userId = reply.substr(mark + 1);
    // The id travels in every later request path, which is built for 44 bytes.
    if (out.userId.size() > MaxSessionUserIdLength || !usableInPath(out.userId)) return std::nullopt;
    return out;
}

bool Login() {
    seedRandom();
    try {
        if (!GetOptimalServer()) throw ServiceError();
        ServiceRequest request;
        request.Open(LoginPath, "POST");
        if (!request.Send(FormContentTypeHeader, loginFormBody())) throw ServiceError();
        auto reply = parseLoginReply(readReplyText(request, 1023));
        if (!reply) throw ServiceError();
        core::SessionValues& s = core::session();
        if (reply->rejected) {
            core::appendHistory("Couldn't verify your TolvID and Password. Using 'Visitor' instead.\r\n");
            s.memberName = "Visitor";
            s.memberPassword = platform::deployment().GuestPassword;
        } else {
            core::appendHistory("You are Logged in as " + s.memberName + "\r\n");
        }
        {
            // The id is stored before the logged-out flag is dropped, so whoever sees the session
            // logged in finds its id in place.
            platform::LockGuard g(s.LoginStateLock);
            s.sessionUserId = reply->userId;
        }
        request.Close();
        s.setLoggedOut(false);
        core::handleSavedTicket();
        return true;
    } catch (...) {
        // The delay is spent on the caller's thread; a wait cut short starts no reconnect.
        if (platform::sleepSeconds(randomReconnectDelaySeconds())) startReconnectThread(0);
        return false;
    }
}

// Does nothing when already logged out, so ReconnectRoutine() can call it unconditionally.
void Logout() {
    core::SessionValues& s = core::session();
    if (s.isLoggedOut()) return;
    try {
        ServiceRequest request;
        request.Open(LogoutPath + currentSessionUserId(), "GET");
        request.Send();
    } catch (...) {
        // The client considers itself logged out whatever the service heard.
    }
    s.setLoggedOut(true);
}

}  // namespace tdv::service
