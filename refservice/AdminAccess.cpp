/*
 * Decides from text alone whether a peer address is loopback and whether a presented token equals
 * the configured one; the two checks do not depend on each other.
 */
#include "refservice/AdminAccess.h"

#include <sodium.h>

namespace tdv::refservice {

namespace {

// Strict dotted quad: four decimal parts 0-255, no signs, spaces or empty parts.
bool parseDottedQuad(const std::string& text, int& firstOctet) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        int value = 0;
        // Stopping after three digits keeps value at 999 or less; a fourth digit then fails the
        // dot test, so "1270.0.0.1" is refused.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        if (i == start || value > 255) return false;
        if (parts == 0) firstOctet = value;
        ++parts;
        if (i == text.size()) break;
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
    return parts == 4;
}

}  // namespace

bool isLoopbackAddress(const std::string& address) {
    if (address == "::1") return true;
    std::string v4 = address;
    const std::string mapped = "::ffff:";
    if (v4.size() > mapped.size() && v4.compare(0, mapped.size(), mapped) == 0) v4 = v4.substr(mapped.size());
    int first = -1;
    return parseDottedQuad(v4, first) && first == 127;
}

bool adminTokenMatches(const std::string& presented, const std::string& configured) {
    // sodium_memcmp reads the same count from both buffers, so the sizes must agree first.
    if (configured.empty() || presented.size() != configured.size()) return false;
    return sodium_memcmp(presented.data(), configured.data(), configured.size()) == 0;
}

}  // namespace tdv::refservice
