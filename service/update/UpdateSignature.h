#pragma once
// The publisher's signature on a new program: Ed25519, detached (64 bytes, raw), made
// over the program file's bytes as they are; the key is the deployment's UpdatePublicKey.
#include <cstddef>
#include <string>

namespace tdv::service {

inline constexpr std::size_t SignatureBytes = 64;

enum class SignatureCheck {
    Holds,
    NoKey,         // UpdatePublicKey empty or not 64 hexadecimal digits
    Malformed,     // the signature is not exactly 64 bytes
    Wrong,         // well formed, but not the publisher's signature on these bytes
    Unavailable,   // the library could not be initialised
};

SignatureCheck checkSignature(const std::string& message, const std::string& signature,
                              const std::string& publicKeyHex);

}  // namespace tdv::service
