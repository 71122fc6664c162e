// Reading a ticket file handed to the program on its command line.
#include "core/CommandChannel.h"

#include "platform/Files.h"

namespace tdv::core {

std::optional<std::string> ReadTicketFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (platform::isDirectory(path)) return std::nullopt;
    auto bytes = platform::readFile(path);
    if (!bytes) return std::nullopt;  // missing or unreadable: treated alike, left in place
    platform::removeFile(path);
    return bytes;
}

}  // namespace tdv::core
