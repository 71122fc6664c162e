#include "transfer/uploads/PushRequestEntries.h"

#include <algorithm>
#include <optional>

#include "core/Scrambler.h"

namespace tdv::transfer {

namespace {

// The decimal digits from pos up to the terminator, pos then stepping past it; nullopt
// when the text ends before the terminator. `valid` is false when the piece is empty or
// holds anything but digits.
struct Piece {
    std::size_t value = 0;  // saturates at SaturatedValue
    unsigned lowByte = 0;   // the value modulo 256, exact however long the digits run
    bool valid = false;
};

// Above every length that is read.
constexpr std::size_t SaturatedValue = 1 << 20;

std::optional<Piece> readPiece(std::string_view text, std::size_t& pos, char terminator) {
    const std::size_t end = text.find(terminator, pos);
    if (end == std::string_view::npos) return std::nullopt;
    Piece piece;
    piece.valid = end > pos;
    for (std::size_t i = pos; i < end && piece.valid; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            piece.valid = false;
            break;
        }
        const auto digit = static_cast<unsigned>(c - '0');
        piece.value = std::min(piece.value * 10 + digit, SaturatedValue);
        piece.lowByte = (piece.lowByte * 10 + digit) % 256;
    }
    pos = end + 1;
    return piece;
}

}  // namespace

std::vector<std::string> readPushRequests(int count, std::string_view records) {
    std::vector<std::string> descriptions;
    std::size_t pos = 0;
    for (int entry = 0; entry < count && pos < records.size(); ++entry) {
        const std::optional<Piece> length = readPiece(records, pos, '?');
        // Without a readable length there is no telling where the next entry starts.
        if (!length || !length->valid) break;
        std::string bytes;
        bool usable = length->value <= MaxPushRequestBytes;
        for (std::size_t i = 0; i < length->value; ++i) {
            const std::optional<Piece> value = readPiece(records, pos, ',');
            if (!value) return descriptions;  // the text ended inside the entry
            usable = usable && value->valid;
            if (usable) bytes += static_cast<char>(value->lowByte);
        }
        if (!usable) continue;
        bytes = core::Scramble(std::move(bytes), 1);
        const std::size_t nul = bytes.find('\0');
        if (nul != std::string::npos) bytes.resize(nul);
        descriptions.push_back(std::move(bytes));
    }
    return descriptions;
}

}  // namespace tdv::transfer
