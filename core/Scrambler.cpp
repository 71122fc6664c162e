/*
 * Scrambles and unscrambles bytes with a repeating key, and turns such bytes into decimal text and
 * back.
 */
#include "core/Scrambler.h"

#include "platform/Deployment.h"

#include <cctype>

namespace tdv::core {

// Works in place and returns the length, or 0 for a null or empty buffer. The key starts again at
// its first byte on each call, so data scrambled in one call must also be unscrambled in one.
int Scramble(unsigned char* buffer, int length, int mode) {
    if (length <= 0 || buffer == nullptr) return 0;
    const auto d = platform::deployment();
    const auto& key = mode == 1 ? d->ScrambleKeyA : d->ScrambleKeyB;
    for (int j = 0; j < length; ++j) buffer[j] ^= key[static_cast<std::size_t>(j % 10)];
    return length;
}

std::string Scramble(std::string bytes, int mode) {
    Scramble(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), mode);
    return bytes;
}

// The unsigned cast matters where char is signed: byte 200 is written as "200", not "-56".
std::string toDecimalList(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

std::string fromDecimalList(const std::string& text) {
    std::string out;
    // Without this, empty text would give one zero byte instead of none, and an empty string would
    // not survive the round trip.
    if (text.empty()) return out;
    std::size_t pos = 0;
    while (true) {
        std::size_t comma = text.find(',', pos);
        std::size_t end = comma == std::string::npos ? text.size() : comma;
        // Each piece counts as the number of its leading digits (none gives 0); only
        // the low 8 bits matter, so the value is kept modulo 256 and never overflows.
        unsigned value = 0;
        std::size_t i = pos;
        while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
        // For "300" the value runs 3, 30, then 300 & 255 = 44.
        for (; i < end && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
            value = (value * 10 + static_cast<unsigned>(text[i] - '0')) & 0xFFu;
        out += static_cast<char>(value);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return out;
}

}  // namespace tdv::core
