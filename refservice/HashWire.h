#pragma once
// The messages between the service and its password hasher processes: a request
// to hash a new password or to check one against a stored hash, and its answer.
//
//   request: 'H' or 'V', password length (4 bytes, big-endian), password,
//            stored hash length (4 bytes), stored hash (empty for 'H')
//   answer:  'Y' with hash length (4 bytes) and the new hash for 'H', bare 'Y'
//            (the password matches) for 'V'; 'N' when hashing failed or no match
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tdv::refservice {

// Larger than any request body the service takes, so no password it is sent is refused.
inline constexpr std::size_t MaxHashedPasswordBytes = 16 * 1024 * 1024;
// An encoded Argon2id hash is about 100 characters; libsodium's bound is 128 with its NUL.
inline constexpr std::size_t MaxEncodedHashBytes = 127;

enum class HashJob : char { NewHash = 'H', Verify = 'V' };

struct HashRequest {
    HashJob job = HashJob::NewHash;
    std::string password;
    std::string storedHash;  // for Verify
};

struct HashAnswer {
    bool yes = false;
    std::string newHash;  // for a NewHash answered yes
};

// The header of a request: its job and the two lengths that follow.
inline constexpr std::size_t HashRequestHeaderBytes = 9;
struct HashRequestHeader {
    HashJob job;
    std::uint32_t passwordBytes;
    std::uint32_t storedHashBytes;
};

// Nothing when the request is beyond the bounds above.
std::optional<std::string> encodeHashRequest(const HashRequest& request);
// Nothing for an unknown job or a length beyond the bounds.
std::optional<HashRequestHeader> decodeHashRequestHeader(const unsigned char (&header)[HashRequestHeaderBytes]);

std::string encodeHashAnswer(HashJob job, const HashAnswer& answer);
// The length after a NewHash's 'Y'; nothing when it is beyond an encoded hash's bound.
std::optional<std::uint32_t> decodeNewHashLength(const unsigned char (&length)[4]);

}  // namespace tdv::refservice
