#pragma once
// Napster servers to try: the public server list of the napigator service, and the
// queue of listed servers not yet tried.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tdv::napster {

struct NapServer {
    std::string address;  // dotted decimal or a host name
    std::uint16_t port = 0;
    bool operator==(const NapServer&) const = default;
};

inline constexpr std::size_t MaxListedAddress = 15;       // what a list record holds
inline constexpr std::size_t MaxServerListBytes = 4095;   // the one read of the list
inline constexpr const char* ServerListPath = "/servers.php?version=108&client=napigator";
inline constexpr std::uint16_t NapigatorPort = 80;

// Lines of "address port network count rest\n". The parse ends at a line whose network is
// "Napster" (any case), whose count is below 1000, or that lacks one of its first four
// spaces (that line not taken), and after a line without its newline (that one taken).
// A line whose address is longer than MaxListedAddress is skipped.
std::vector<NapServer> parseServerList(const std::string& text);

// First in, first out, with a lock of its own.
class ServerQueue {
public:
    void add(NapServer server);
    std::optional<NapServer> takeHead();
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::deque<NapServer> servers_;
};

}  // namespace tdv::napster
