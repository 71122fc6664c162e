/*
 * Writes the form that opens or closes a session account and turns the reply to a Start into the
 * login payload, from which the nick can be read back.
 */
#include "napster/SessionAccount.h"

#include "service/session/OptimalServer.h"

namespace tdv::napster {

std::string accountFormBody(const std::string& formNotice, const std::string& userId, bool finish) {
    return service::noticeFormBody(formNotice) + "&UserID=" + userId + (finish ? "&Mode=Finish" : "&Mode=Start");
}

std::optional<std::string> loginPayloadFromReply(const std::string& reply, const std::string& replyNotice,
                                                 bool behindFirewall) {
    // An empty notice is refused because every reply would begin with it.
    if (replyNotice.empty() || reply.compare(0, replyNotice.size(), replyNotice) != 0) return std::nullopt;
    const std::string account = reply.substr(replyNotice.size());
    const std::size_t space = account.find(' ');
    // Refuses " pw", "bob" and "bob ": both name and password need at least one character.
    if (space == 0 || space == std::string::npos || space + 1 == account.size()) return std::nullopt;
    return account + " " + (behindFirewall ? "0" : NapListenPort) + " " + NapClientInfo + " 1";
}

std::string nickOfLoginPayload(const std::string& loginPayload) {
    const std::size_t space = loginPayload.find(' ');
    return space == std::string::npos ? std::string() : loginPayload.substr(0, space);
}

}  // namespace tdv::napster
