/*
 * Converts header numbers with shifts, so the result does not depend on the host's byte order, and
 * recognises messages by type or opening text.
 */
#include "napster/NapMessage.h"

namespace tdv::napster {

std::array<unsigned char, 2> encodeNapNumber(std::uint16_t value) {
    return {static_cast<unsigned char>(value & 0xff), static_cast<unsigned char>(value >> 8)};
}

NapHeader decodeNapHeader(const unsigned char* bytes) {
    NapHeader h;
    h.length = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    h.type = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
    return h;
}

bool isUnaskedType(std::uint16_t type) { return type == NapMsgServerStats || type == NapMsgMotd; }

// Searching backwards from position 0 can match only at the start.
bool isServerFullReply(const std::string& payload) { return payload.rfind("This server is full", 0) == 0; }

}  // namespace tdv::napster
