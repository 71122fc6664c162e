/*
 * Hashes and checks member passwords and makes random session ids, all through libsodium, which
 * each function initialises first.
 */
#include "refservice/Passwords.h"

#include <sodium.h>

namespace tdv::refservice {

bool initSodium() {
    // The static runs sodium_init once, even with several threads calling, and a failure is
    // remembered.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::optional<std::string> hashPassword(const std::string& password) {
    if (!initSodium()) return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(out);
}

bool verifyPassword(const std::string& encodedHash, const std::string& password) {
    // A stored hash has to fit libsodium's buffer together with its closing zero byte.
    if (!initSodium() || encodedHash.empty() || encodedHash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(encodedHash.c_str(), password.data(), password.size()) == 0;
}

std::string newSessionId() {
    initSodium();
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    // Two digits per byte and a closing zero: 33 characters.
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return std::string(hex);
}

}  // namespace tdv::refservice
