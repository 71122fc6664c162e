#pragma once
// Which host the rest of the session talks to, and the first news of a newer version.
#include <optional>
#include <string>

namespace tdv::service {

inline constexpr const char* OptimalServerPath = "/stuff/GetOptimalServer.asp";

struct OptimalServerReply {
    std::string Version;
    std::string Forced;
    std::string MinVersion;
    std::string Host;
};

// nullopt unless the reply begins with the notice and each of the four fields ends with "?".
std::optional<OptimalServerReply> parseOptimalServerReply(const std::string& reply,
                                                          const std::string& replyNotice);

// What version news asks for, the same rule for the login's optimal-server reply and for
// the heartbeat: Forced "Yes" or a minimum version after ours is mandatory, other news
// optional. While optional updates are no longer offered (one was declined; only the
// heartbeat looks), the minimum version is not looked at and nothing is offered.
enum class UpdateDecision { None, Mandatory, Optional };
UpdateDecision decideUpdate(const std::string& version, const std::string& forced, const std::string& minVersion,
                            bool offerUpdates);
UpdateDecision optimalServerUpdateDecision(const OptimalServerReply& reply);

// The Info pair: FormNotice with each space written as "%20".
std::string noticeFormBody(const std::string& formNotice);

}  // namespace tdv::service
