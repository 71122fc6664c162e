/*
 * Converts hash requests and answers to and from the bytes exchanged with a hasher process. A
 * request is one job byte, two four-byte lengths, then the password and the stored hash; both
 * directions apply the same size limits, so a reader can bound its buffers before reading the
 * texts.
 */
#include "refservice/HashWire.h"

namespace tdv::refservice {

namespace {

// Most significant byte first: 300 is written as 00 00 01 2c.
void putLength(std::string& out, std::size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
}

// The casts come before the shifts because a byte of 128 or more, promoted to int, would not fit
// when shifted by 24.
std::uint32_t lengthAt(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

std::optional<std::string> encodeHashRequest(const HashRequest& request) {
    if (request.password.size() > MaxHashedPasswordBytes || request.storedHash.size() > MaxEncodedHashBytes)
        return std::nullopt;
    std::string out;
    out.reserve(HashRequestHeaderBytes + request.password.size() + request.storedHash.size());
    out.push_back(static_cast<char>(request.job));
    putLength(out, request.password.size());
    putLength(out, request.storedHash.size());
    out += request.password;
    out += request.storedHash;
    return out;
}

std::optional<HashRequestHeader> decodeHashRequestHeader(const unsigned char (&header)[HashRequestHeaderBytes]) {
    const auto job = static_cast<HashJob>(header[0]);
    if (job != HashJob::NewHash && job != HashJob::Verify) return std::nullopt;
    HashRequestHeader h{job, lengthAt(header + 1), lengthAt(header + 5)};
    if (h.passwordBytes > MaxHashedPasswordBytes || h.storedHashBytes > MaxEncodedHashBytes) return std::nullopt;
    // A new hash has nothing to compare with, so a stored hash here marks a malformed request.
    if (job == HashJob::NewHash && h.storedHashBytes != 0) return std::nullopt;
    return h;
}

std::string encodeHashAnswer(HashJob job, const HashAnswer& answer) {
    if (!answer.yes) return "N";
    std::string out = "Y";
    if (job == HashJob::NewHash) {
        putLength(out, answer.newHash.size());
        out += answer.newHash;
    }
    return out;
}

std::optional<std::uint32_t> decodeNewHashLength(const unsigned char (&length)[4]) {
    const std::uint32_t n = lengthAt(length);
    // A 'Y' must bring a hash, so length 0 is refused like one over the limit.
    if (n == 0 || n > MaxEncodedHashBytes) return std::nullopt;
    return n;
}

}  // namespace tdv::refservice
