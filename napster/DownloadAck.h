#pragma once
// The server's answer to a download request (type 204) and the texts of the dialogue
// that follows with the user offering the file.
#include <cstdint>
#include <optional>
#include <string>

namespace tdv::napster {

struct DownloadAck {
    std::string nick;      // the offering user
    std::uint32_t ip = 0;  // its address, lowest-order byte first
    int port = 0;          // 0: the user cannot accept connections and must push
    std::string fileName;  // as the user's client names it
    std::string md5;
    int linkSpeed = 0;
};

// "nick ip port \"file name\" md5 linkspeed": nothing without the two double quotes, without
// a space after the nick, or with a port outside 0..65535.
std::optional<DownloadAck> parseDownloadAck(const std::string& payload);

// The address as "%u.%u.%u.%u", lowest-order byte first: 16777343 is 127.0.0.1.
std::string napAddressText(std::uint32_t ip);

// The name a download is stored under: the part after the last backslash, else after the
// last slash, else the whole name. Nothing when that is not a plain file name (empty, "."
// or "..", or holding a colon), so a user cannot steer the file out of the download folder.
std::optional<std::string> storedFileName(const std::string& fileName);

// The payload of a download or push request, and the key a push is claimed by: the nick,
// a space and the file name in double quotes.
std::string nickAndQuotedName(const std::string& nick, const std::string& fileName);

}  // namespace tdv::napster
