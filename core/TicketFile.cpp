// Reading a ticket file handed to the program on its command line.
#include "core/CommandChannel.h"

#include "platform/Files.h"

namespace tdv::core {

std::optional<std::string> ReadTicketFile(const std::string& path) {
    auto bytes = ReadTicketFileKept(path);
    if (bytes) platform::removeFile(path);
    return bytes;
}

std::optional<std::string> ReadTicketFileKept(const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (platform::isDirectory(path)) return std::nullopt;
    // One byte past the channel's limit tells a file that cannot be a ticket: the running
    // instance would refuse it, so it is neither read whole nor deleted.
    auto bytes = platform::readFile(path, MaxTicketLength + 1);
    if (!bytes) return std::nullopt;  // missing or unreadable: treated alike, left in place
    if (bytes->size() > MaxTicketLength) return std::nullopt;
    return bytes;
}

}  // namespace tdv::core
