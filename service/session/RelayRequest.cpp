#include "service/session/RelayRequest.h"

#include "service/http/RequestBytes.h"
#include "service/http/ServiceRequest.h"

namespace tdv::service {

namespace {

std::string queryValue(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        if (carriedAsIs(ch, RequestPlace::QueryValue)) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 0x0f];
        }
    }
    return out;
}

std::string formSafeCopy(std::string text) {
    FormSafe(text);
    return text;
}

}  // namespace

std::string relayRequestTarget(const RelayRequestFields& f) {
    return RelayRequestPath + queryValue(f.requester) + "&UserID=" + queryValue(f.peerUserId) +
           "&Filepath=" + queryValue(formSafeCopy(f.remoteFolder)) +
           "&Filename=" + queryValue(formSafeCopy(f.fileName)) + "&Size=" + queryValue(f.sizeText) +
           "&Port=" + queryValue(f.localPort) + "&IP=" + queryValue(f.localIp);
}

ServiceRelayRequester::ServiceRelayRequester(platform::Clock& clock, const core::SessionValues& values,
                                             core::HistorySink& history, std::function<void()> startReconnect)
    : clock_(clock), values_(values), history_(history), startReconnect_(std::move(startReconnect)) {}

void ServiceRelayRequester::SendRelayRequest(const std::string& peerUserId, const std::string& remoteFolder,
                                             const std::string& fileName, const std::string& sizeText) {
    RelayRequestFields fields{{}, peerUserId, remoteFolder, fileName, sizeText, {}, {}};
    {
        // The state and the id it goes with are read together.
        platform::LockGuard g(values_.loginStateLock());
        if (values_.isLoggedOut()) return;
        fields.requester = values_.sessionUserId();
        const core::SessionValues::Listener listener = values_.listener();
        fields.localPort = listener.localPort;
        fields.localIp = listener.localIp;
    }
    try {
        ServiceRequest request(clock_, values_);
        request.Open(relayRequestTarget(fields), "GET");
        if (!request.Send({}, {}, ServiceRequest::Reply::Unread)) throw ServiceError();
        request.Close();
    } catch (...) {
        history_.appendHistory(RelayRequestFailedText);
        startReconnect_();
    }
}

}  // namespace tdv::service
