#include "refservice/AdminTokenFile.h"

#include "platform/FileMode.h"
#include "platform/Files.h"

#include <sodium.h>

namespace tdv::refservice {

namespace {

constexpr std::size_t MaxTokenBytes = 256;

// A header value the admin pages can compare: visible ASCII, no spaces.
bool usableToken(const std::string& token) {
    if (token.empty() || token.size() > MaxTokenBytes) return false;
    for (unsigned char c : token)
        if (c <= ' ' || c >= 0x7f) return false;
    return true;
}

std::string newToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

}  // namespace

std::optional<AdminToken> loadOrCreateAdminToken(const std::string& path, std::string& error) {
    if (platform::fileExists(path)) {
        if (!platform::restrictToOwner(path)) {
            error = path + ": cannot make the admin token file private to its owner";
            return std::nullopt;
        }
        auto text = platform::readRegularFile(path, MaxTokenBytes + 2);
        if (!text) {
            error = path + ": cannot read the admin token file";
            return std::nullopt;
        }
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
        if (!usableToken(*text)) {
            error = path + ": holds no usable admin token (1 to 256 visible ASCII characters, no spaces)";
            return std::nullopt;
        }
        return AdminToken{*text, false};
    }
    AdminToken made{newToken(), true};
    if (!platform::writeFileAtomic(path, made.token + "\n", 0600)) {
        error = path + ": cannot write the admin token file";
        return std::nullopt;
    }
    return made;
}

}  // namespace tdv::refservice
