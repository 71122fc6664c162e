#include "platform/Deployment.h"
#include "service/http/ReplyText.h"
#include "service/http/RequestBytes.h"
#include "service/http/ServiceRequest.h"
#include "service/session/Session.h"

namespace tdv::service {

std::string Session::loginFormBody() const {
    const core::SessionValues::Listener l = c_.values.listener();
    const core::SessionValues::Identity id = c_.values.identity();
    const bool chat = c_.settings.current()->settings.ChatAccept;
    return "IP=" + l.localIp + "&Port=" + l.localPort + "&Speed=" + id.connectionSpeed +
           "&TolvID=" + id.memberName + "&TolvPW=" + id.memberPassword +
           "&AcceptChat=" + (chat ? "1" : "0") + "&behindFW=" + (l.behindFirewall ? "1" : "0") +
           "&Version=" + ProgramVersion + "a";
}

std::optional<LoginReply> parseLoginReply(const std::string& reply) {
    std::size_t mark = reply.find('?');
    if (mark == std::string::npos) return std::nullopt;
    LoginReply out;
    out.rejected = reply.compare(0, mark, "Bad!") == 0 && mark == 4;
    out.userId = reply.substr(mark + 1);
    // The id travels in every later request path, which is built for 44 bytes.
    if (out.userId.size() > MaxSessionUserIdLength || !carriedAsIs(out.userId, RequestPlace::SessionUserId)) return std::nullopt;
    return out;
}

bool Session::Login() {
    seedRandom();
    try {
        if (!GetOptimalServer()) throw ServiceError();
        ServiceRequest request(c_.clock, c_.values);
        request.Open(LoginPath, "POST");
        if (!request.Send(FormContentTypeHeader, loginFormBody())) throw ServiceError();
        auto reply = parseLoginReply(readReplyText(request, 1023));
        if (!reply) throw ServiceError();
        if (reply->rejected) {
            c_.history.appendHistory("Couldn't verify your TolvID and Password. Using 'Visitor' instead.\r\n");
            c_.values.setMember("Visitor", platform::deployment()->GuestPassword);
        } else {
            c_.history.appendHistory("You are Logged in as " + c_.values.memberName() + "\r\n");
        }
        c_.values.setSessionUserId(reply->userId);
        request.Close();
        c_.values.setLoggedOut(false);
        c_.savedTicket.handleSavedTicket();
        return true;
    } catch (const UpdateEndsThread& ended) {
        // The update failed after its logout: reconnect, and this session routine ends without
        // logging in on the listener the update closed.
        if (!ended.waitFirst || c_.clock.sleepSeconds(randomReconnectDelaySeconds())) startReconnectThread(0);
        return false;
    } catch (...) {
        if (c_.clock.sleepSeconds(randomReconnectDelaySeconds())) startReconnectThread(0);
        return false;
    }
}

void Session::Logout() {
    if (c_.values.isLoggedOut()) return;
    try {
        ServiceRequest request(c_.clock, c_.values);
        request.Open(LogoutPath + c_.values.sessionUserId(), "GET");
        request.Send({}, {}, ServiceRequest::Reply::Unread);
    } catch (...) {
        // The client considers itself logged out whatever the service heard.
    }
    c_.values.setLoggedOut(true);
}

}  // namespace tdv::service
