#pragma once
// Napster message framing: a 4-byte header (payload length, then type, each 16 bits
// little-endian) and the payload, 8-bit text without a terminator.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tdv::napster {

// The message types this client writes or reads.
enum NapType : std::uint16_t {
    NapMsgLogin = 2,
    NapMsgLoginAck = 3,
    NapMsgSearch = 200,
    NapMsgSearchResult = 201,
    NapMsgSearchEnd = 202,
    NapMsgDownloadRequest = 203,
    NapMsgDownloadAck = 204,
    NapMsgError = 404,
    NapMsgPushRequest = 500,
    NapMsgServerStats = 214,
    NapMsgMotd = 621,
};

// What readNapMessage returns instead of a type.
enum NapReadCode : int {
    NapReadNothing = -1,   // nothing arrived in time, or the transfer stopped; connection kept
    NapReadBroken = -2,    // socket error or closed; connection dropped
    NapReadTooLong = -3,   // payload over MaxNapPayload; connection dropped
};

inline constexpr std::size_t MaxNapPayload = 512;         // the most this client accepts
inline constexpr std::size_t MaxOutgoingPayload = 65535;  // what the length field can carry
inline constexpr std::size_t NapHeaderSize = 4;

struct NapHeader {
    std::uint16_t length = 0;
    std::uint16_t type = 0;
};

std::array<unsigned char, 2> encodeNapNumber(std::uint16_t value);
NapHeader decodeNapHeader(const unsigned char* bytes);  // reads NapHeaderSize bytes

// Statistics and the message of the day arrive unasked, before and between replies.
bool isUnaskedType(std::uint16_t type);

// The refusal servers send when they take no more users, whatever the message type.
bool isServerFullReply(const std::string& payload);

}  // namespace tdv::napster
