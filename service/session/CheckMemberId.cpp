#include "service/session/CheckMemberId.h"

#include "service/http/ReplyText.h"
#include "service/http/ServiceRequest.h"

namespace tdv::service {

namespace {

std::string checkMemberIdBody(const std::string& memberId, const std::string& password) {
    return "TolvID=" + memberId + "&TolvPW=" + password;
}

}  // namespace

bool CheckMemberId(const std::string& memberId, const std::string& password, platform::Clock& clock,
                   const core::SessionValues& values) {
    std::string reply;
    try {
        ServiceRequest request(clock, values);
        request.Open(CheckMemberIdPath, "POST", /*useDefaultHost=*/values.serviceHost().empty());
        if (!request.Send(FormContentTypeHeader, checkMemberIdBody(memberId, password))) throw ServiceError();
        reply = readReplyText(request, CheckMemberIdReplyBytes);
        request.Close();
    } catch (...) {
        return true;
    }
    return replyStatusOf(reply) == "Good";
}

}  // namespace tdv::service
