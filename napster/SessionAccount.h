#pragma once
// The service's accounting of Napster sessions: a Start hands out the Napster name and
// password the session logs in with, a Finish tells the service the session ended.
#include <optional>
#include <string>

namespace tdv::napster {

inline constexpr const char* AccountPath = "/stuff/tdv/OtherServersAccount.asp";
inline constexpr const char* NapClientInfo = "\"v2.0 BETA 5\"";
inline constexpr const char* NapListenPort = "6699";

// "Info=" FormNotice (spaces as "%20") "&UserID=" id "&Mode=Start" or "&Mode=Finish".
std::string accountFormBody(const std::string& formNotice, const std::string& userId, bool finish);

// The login payload from a Start reply: the reply after the notice ("name password"),
// the listening port ("0" behind a firewall), the client information and link speed 1.
// Nothing when the reply does not begin with the notice or holds no name and password.
std::optional<std::string> loginPayloadFromReply(const std::string& reply, const std::string& replyNotice,
                                                 bool behindFirewall);

// This client's Napster nick: the login payload up to its first space; empty without one.
std::string nickOfLoginPayload(const std::string& loginPayload);

}  // namespace tdv::napster
