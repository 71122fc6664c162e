#pragma once
// The reply texts the client parses, built in one place.
#include "refservice/Store.h"

#include <string>
#include <vector>

namespace tdv::refservice {

// "/stuff/GetOptimalServer.asp": the 40-character notice, then Version?Forced?MinVersion?Host?
std::string optimalServerReply(const std::string& replyNotice, const Announcement& a, const std::string& host);

// The transfer description the uploader reads from a relayed request:
// folder?file name?requester's address?requester's port?size?requester's session id
std::string relayDescription(const std::string& folder, const std::string& fileName, const std::string& ip,
                             const std::string& port, const std::string& size, const std::string& requester);

// One relayed record: the byte count, "?", then each byte of the description
// scrambled with ScrambleKeyA as a decimal followed by ",".
std::string relayRecord(const std::string& description);

// "Beat?!" then Version?Forced?MinVersion?Reconnect?Chat?[ChatList?]Count? and the records.
std::string heartbeatReply(const Announcement& a, const std::string& reconnect, const std::string* chatList,
                           const std::vector<std::string>& descriptions);

}  // namespace tdv::refservice
