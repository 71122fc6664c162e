#pragma once
// One search result as a Napster server reports it (message type 201).
#include <cstdint>
#include <optional>
#include <string>

namespace tdv::napster {

inline constexpr int FreshResultLifetime = 10;

struct NapResult {
    std::string fileName;  // as the offering client reports it, folders split by backslashes
    std::string nick;      // the Napster user offering the file
    std::string md5;       // the cache key
    int size = 0;
    int bitrate = 0;
    int frequency = 0;
    int length = 0;
    int lifetime = FreshResultLifetime;  // aging credit in the cache
    std::uint32_t ip = 0;                // the user's address as the server sends it
    std::uint16_t linkSpeed = 0;

    bool operator==(const NapResult&) const = default;
};

// "\"file name\" md5 size bitrate frequency length nick ip linkspeed": nothing when the
// closing quote, or any token before the link speed, is missing.
std::optional<NapResult> parseSearchResult(const std::string& payload);

// The part of the file name after its last backslash; the whole name when it has none.
std::string resultBaseName(const std::string& fileName);

}  // namespace tdv::napster
