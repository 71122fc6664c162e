#pragma once
// Asking the service to relay a download request to an uploader that cannot accept
// connections: the service hands it on in the uploader's next heartbeat, and the uploader
// connects here and pushes the file. One fire-and-forget request per relayed download.
#include "core/SessionValues.h"
#include "core/UiInterfaces.h"
#include "platform/Clock.h"

#include <functional>
#include <string>

namespace tdv::service {

inline constexpr const char* RelayRequestPath = "/stuff/tdv/MP3request.asp?Requester=";
inline constexpr const char* RelayRequestFailedText = "Error making request -- Will reconnect\r\n";

// What the download flow calls for a record of the relayed kind.
class RelayRequester {
public:
    virtual ~RelayRequester() = default;
    // Returns nothing the caller uses; the download then waits for the peer's push.
    virtual void SendRelayRequest(const std::string& peerUserId, const std::string& remoteFolder,
                                  const std::string& fileName, const std::string& sizeText) = 0;
};

class ServiceRelayRequester final : public RelayRequester {
public:
    // startReconnect: ReconnectRoutine(0) on a new thread.
    ServiceRelayRequester(platform::Clock& clock, const core::SessionValues& values, core::HistorySink& history,
                          std::function<void()> startReconnect);

    // Nothing is sent while logged out. The service's reply is never read: a page that
    // answered, even with a refusal (4xx), counts as sent. Only a request that did not
    // reach the page writes the history line and starts a reconnect.
    void SendRelayRequest(const std::string& peerUserId, const std::string& remoteFolder,
                          const std::string& fileName, const std::string& sizeText) override;

private:
    platform::Clock& clock_;
    const core::SessionValues& values_;
    core::HistorySink& history_;
    std::function<void()> startReconnect_;
};

struct RelayRequestFields {
    std::string requester;  // this client's session user id
    std::string peerUserId;
    std::string remoteFolder;
    std::string fileName;
    std::string sizeText;
    std::string localPort;
    std::string localIp;
};

// Path and query of the request: values inserted as they are, the folder and file name
// through FormSafe; the bytes a request target cannot carry raw (controls, space, "#",
// "%", "&") are written as %XX, so a ticket's text can neither cut the request short
// nor add fields to it.
std::string relayRequestTarget(const RelayRequestFields& fields);

}  // namespace tdv::service
