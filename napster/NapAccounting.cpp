// Napster sessions accounted with the service.
#include "napster/Napster.h"

#include "napster/SessionAccount.h"
#include "service/http/ReplyText.h"
#include "service/http/ServiceRequest.h"

namespace tdv::napster {

// A start waits for the service login and returns the payload for the Napster login. A finish
// returns nothing whether it worked or not, and gives up at once when logged out.
std::optional<std::string> Napster::reportNapsterSession(bool finish) {
    if (finish && c_.values.isLoggedOut()) return std::nullopt;
    while (!finish && c_.values.isLoggedOut()) {
        const std::uint64_t wait = withinHold(LoggedOutRecheckMs);
        if (wait == 0 || !pause(wait)) return std::nullopt;
    }
    const auto d = c_.deployment();
    try {
        service::ServiceRequest request(c_.clock, c_.values);
        request.limitTime(holdLeftMs());
        request.Open(AccountPath, "POST");
        const std::string body = accountFormBody(d->FormNotice, c_.values.sessionUserId(), finish);
        const auto use = finish ? service::ServiceRequest::Reply::Unread : service::ServiceRequest::Reply::Read;
        // Joins the path of a thrown error and of an unusable reply, so they all end in the same
        // pause.
        if (!request.Send(service::FormContentTypeHeader, body, use)) throw service::ServiceError();
        if (finish) return std::nullopt;
        auto payload = loginPayloadFromReply(service::readReplyText(request, 1023), d->ReplyNotice,
                                             c_.values.behindFirewall());
        if (!payload) throw service::ServiceError();
        return payload;
    } catch (...) {
        // Spaces out the passes of ensureConnected, which asks again after an empty result.
        pause(AccountRetryPauseMs);
        return std::nullopt;
    }
}

}  // namespace tdv::napster
