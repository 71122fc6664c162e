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

// What a download asks of a result: the checksum and size of its ticket and, where the
// checksum tells nothing, the file's name too.
struct ResultWanted {
    std::string md5;
    std::int64_t size = 0;
    std::string fileName;
};
// A checksum of nothing but zeros: what servers report for users whose client sent none.
bool isBlankMd5(const std::string& md5);
// The checksum (exact) and the size match; for a blank checksum also the base name.
bool matchesWanted(const NapResult& result, const ResultWanted& wanted);

}  // namespace tdv::napster
