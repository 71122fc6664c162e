#pragma once
// Member passwords are kept only as libsodium password hashes (Argon2id, interactive limits).
#include <optional>
#include <string>

namespace tdv::refservice {

// Initialises libsodium once; false if it cannot be used.
bool initSodium();

// The encoded hash string of a password, or nothing when hashing failed (out of memory).
std::optional<std::string> hashPassword(const std::string& password);
bool verifyPassword(const std::string& encodedHash, const std::string& password);

// 32 random lowercase hex digits: a session user id.
std::string newSessionId();

}  // namespace tdv::refservice
