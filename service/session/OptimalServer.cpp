#include "service/session/OptimalServer.h"

#include "platform/Deployment.h"
#include "service/http/ReplyText.h"
#include "service/http/ServiceRequest.h"
#include "service/session/Session.h"

namespace tdv::service {

std::optional<OptimalServerReply> parseOptimalServerReply(const std::string& reply,
                                                          const std::string& replyNotice) {
    if (replyNotice.empty() || reply.compare(0, replyNotice.size(), replyNotice) != 0) return std::nullopt;
    std::string* fields[4];
    OptimalServerReply out;
    fields[0] = &out.Version;
    fields[1] = &out.Forced;
    fields[2] = &out.MinVersion;
    fields[3] = &out.Host;
    std::size_t pos = replyNotice.size();
    for (std::string* field : fields) {
        std::size_t end = reply.find('?', pos);
        if (end == std::string::npos) return std::nullopt;
        *field = reply.substr(pos, end - pos);
        pos = end + 1;
    }
    return out;
}

UpdateDecision decideUpdate(const std::string& version, const std::string& forced, const std::string& minVersion,
                            bool offerUpdates) {
    if (isProgramVersion(version)) return UpdateDecision::None;
    if (forced == "Yes") return UpdateDecision::Mandatory;
    if (!offerUpdates) return UpdateDecision::None;
    if (versionOrdersBefore(ProgramVersion, minVersion)) return UpdateDecision::Mandatory;
    return UpdateDecision::Optional;
}

// Every login offers the optional update again while the versions differ.
UpdateDecision optimalServerUpdateDecision(const OptimalServerReply& reply) {
    return decideUpdate(reply.Version, reply.Forced, reply.MinVersion, true);
}

std::string noticeFormBody(const std::string& formNotice) {
    std::string body = "Info=";
    for (char ch : formNotice) {
        if (ch == ' ')
            body += "%20";
        else
            body += ch;
    }
    return body;
}

bool Session::GetOptimalServer() {
    try {
        ServiceRequest request(c_.clock, c_.values);
        request.Open(OptimalServerPath, "POST");
        if (!request.Send(FormContentTypeHeader, noticeFormBody(platform::deployment()->FormNotice)))
            throw ServiceError();
        std::string text = readReplyText(request, 1023);
        auto reply = parseOptimalServerReply(text, platform::deployment()->ReplyNotice);
        if (!reply || reply->Host.empty()) throw ServiceError();
        switch (optimalServerUpdateDecision(*reply)) {
            case UpdateDecision::Mandatory: c_.updates.RunUpdate(true); break;
            case UpdateDecision::Optional: c_.updates.RunUpdate(false); break;
            case UpdateDecision::None: break;
        }
        c_.values.setServiceHost(reply->Host);
        request.Close();
        return true;
    } catch (const UpdateEndsThread&) {
        throw;
    } catch (...) {
        return false;
    }
}

}  // namespace tdv::service
