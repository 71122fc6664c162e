/*
 * Builds reply texts by joining values with "?" marks. A heartbeat reply states the number of
 * descriptions and then appends one record for each, made by scrambling the description and
 * writing its bytes as decimals. Values go in unescaped, so the field order alone tells the reader
 * what each one is.
 */
#include "refservice/Replies.h"

#include "core/Scrambler.h"

namespace tdv::refservice {

std::string optimalServerReply(const std::string& replyNotice, const Announcement& a, const std::string& host) {
    return replyNotice + a.version + "?" + a.forced + "?" + a.minVersion + "?" + host + "?";
}

std::string relayDescription(const std::string& folder, const std::string& fileName, const std::string& ip,
                             const std::string& port, const std::string& size, const std::string& requester) {
    // Unlike the replies, this text has no "?" after its last field.
    return folder + "?" + fileName + "?" + ip + "?" + port + "?" + size + "?" + requester;
}

std::string relayRecord(const std::string& description) {
    std::string scrambled = core::Scramble(description, 1);
    std::string out = std::to_string(scrambled.size()) + "?";
    // An empty scrambled text gives just "0?", without a stray comma.
    if (!scrambled.empty()) out += core::toDecimalList(scrambled) + ",";
    return out;
}

std::string heartbeatReply(const Announcement& a, const std::string& reconnect, const std::string* chatList,
                           const std::vector<std::string>& descriptions) {
    std::string out = "Beat?!" + a.version + "?" + a.forced + "?" + a.minVersion + "?" + reconnect + "?";
    if (chatList) out += "Yes?" + *chatList + "?";
    else out += "No?";
    out += std::to_string(descriptions.size()) + "?";
    for (const auto& d : descriptions) out += relayRecord(d);
    return out;
}

}  // namespace tdv::refservice
