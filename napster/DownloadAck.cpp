/*
 * Takes apart the server's answer to a download request and builds the texts the transfer needs
 * next. Parsing goes by position: the space after the nick and the two double quotes are found
 * first, and the other fields are cut out relative to them.
 */
#include "napster/DownloadAck.h"

#include "napster/TextNumbers.h"

namespace tdv::napster {

std::optional<DownloadAck> parseDownloadAck(const std::string& payload) {
    const std::size_t nickEnd = payload.find(' ');
    const std::size_t open = payload.find('"');
    // With the quote behind the first space, ipAt is at most open, so the lengths computed below
    // by subtraction cannot wrap.
    if (nickEnd == std::string::npos || open == std::string::npos || open < nickEnd) return std::nullopt;
    const std::size_t close = payload.find('"', open + 1);
    if (close == std::string::npos) return std::nullopt;

    DownloadAck ack;
    ack.nick = payload.substr(0, nickEnd);
    const std::size_t ipAt = nickEnd + 1;
    ack.ip = textToUnsigned32(std::string_view(payload).substr(ipAt, open - ipAt));
    const std::size_t portAt = payload.find(' ', ipAt);
    // For `bob 16777343 6699 "a.mp3"` this gives 6699. Without a space before the quote, portAt
    // lies past open or is npos, the largest value, and the port is 0.
    const int port = portAt < open ? textToInt(std::string_view(payload).substr(portAt + 1, open - portAt - 1)) : 0;
    if (port < 0 || port > 65535) return std::nullopt;
    ack.port = port;
    ack.fileName = payload.substr(open + 1, close - open - 1);

    // After the closing quote: a space, the md5, a space, the link speed.
    const std::size_t md5At = close + 2;
    // A payload may end at the closing quote; substr would throw for a start beyond the end, so
    // md5 and speed then keep their defaults.
    if (md5At < payload.size()) {
        const std::size_t md5End = payload.find(' ', md5At);
        ack.md5 = payload.substr(md5At, md5End == std::string::npos ? std::string::npos : md5End - md5At);
        if (md5End != std::string::npos) ack.linkSpeed = textToInt(std::string_view(payload).substr(md5End + 1));
    }
    return ack;
}

std::string napAddressText(std::uint32_t ip) {
    return std::to_string(ip & 0xff) + "." + std::to_string((ip >> 8) & 0xff) + "." + std::to_string((ip >> 16) & 0xff) +
           "." + std::to_string(ip >> 24);
}

std::optional<std::string> storedFileName(const std::string& fileName) {
    std::size_t cut = fileName.rfind('\\');
    if (cut == std::string::npos) cut = fileName.rfind('/');
    std::string name = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || name.find(':') != std::string::npos) return std::nullopt;
    return name;
}

std::string nickAndQuotedName(const std::string& nick, const std::string& fileName) {
    return nick + " \"" + fileName + "\"";
}

}  // namespace tdv::napster
