/*
 * Turns server list text into NapServer records and keeps servers waiting in a locked queue. The
 * parser holds no state, and each queue method takes the mutex for its whole body.
 */
#include "napster/ServerList.h"

#include "napster/TextNumbers.h"

#include <array>
#include <string_view>

namespace tdv::napster {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::vector<NapServer> parseServerList(const std::string& text) {
    std::vector<NapServer> servers;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t newline = text.find('\n', pos);
        const std::string_view line =
            std::string_view(text).substr(pos, newline == std::string::npos ? std::string::npos : newline - pos);
        std::array<std::string_view, 4> fields;
        std::size_t at = 0;
        for (std::string_view& field : fields) {
            const std::size_t space = line.find(' ', at);
            if (space == std::string_view::npos) return servers;
            field = line.substr(at, space - at);
            at = space + 1;
        }
        if (equalsIgnoringCase(fields[2], "Napster")) return servers;
        // A count without digits reads as 0 and so ends the parse as well.
        if (textToInt(fields[3]) < 1000) return servers;
        if (fields[0].size() <= MaxListedAddress)
            servers.push_back({std::string(fields[0]), static_cast<std::uint16_t>(textToInt(fields[1]))});
        // Going on would wrap npos + 1 to 0 and parse the text from its start again.
        if (newline == std::string::npos) break;
        pos = newline + 1;
    }
    return servers;
}

void ServerQueue::add(NapServer server) {
    std::lock_guard<std::mutex> g(mutex_);
    servers_.push_back(std::move(server));
}

std::optional<NapServer> ServerQueue::takeHead() {
    std::lock_guard<std::mutex> g(mutex_);
    // Tested under the same lock as the removal, so another thread cannot empty the deque before
    // front() is called.
    if (servers_.empty()) return std::nullopt;
    NapServer head = std::move(servers_.front());
    servers_.pop_front();
    return head;
}

std::size_t ServerQueue::count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return servers_.size();
}

}  // namespace tdv::napster
