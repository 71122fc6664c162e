#pragma once
// The admin interface's token lives in a file of the service's own, readable by its
// user only; the first start writes a new random one there.
#include <optional>
#include <string>

namespace tdv::refservice {

struct AdminToken {
    std::string token;
    bool created = false;  // written by this call
};

// Reads the token at `path`, or, when nothing is there, writes a new random one (32 bytes
// as hex) with mode 0600. An existing file is tightened to 0600; one that holds no usable
// token (empty, too long, spaces or control characters) is an error, never replaced.
// Needs libsodium initialised.
std::optional<AdminToken> loadOrCreateAdminToken(const std::string& path, std::string& error);

}  // namespace tdv::refservice
