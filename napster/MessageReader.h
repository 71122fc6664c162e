#pragma once
// Reading one message from a Napster server connection. Statistics and the message of
// the day are skipped; the whole read, skipped messages included, ends within one
// time budget, so a server that stops talking, dribbles its bytes or sends nothing but
// unasked messages holds the reader no longer than that.
#include "napster/NapMessage.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tdv::napster {

// A transfer's `active` flag, tested before each receive of a header; empty when the read
// serves no transfer.
using StillActive = std::function<bool()>;

inline constexpr std::uint64_t NapReadBudgetMs = 30000;  // program time for one read
inline constexpr std::uint64_t HeaderRetrySleepMs = 100;
inline constexpr int MaxShortHeaderPeeks = 300;

struct NapReadOutcome {
    int result = NapReadNothing;  // the message type, or a NapReadCode
    std::string payload;          // text up to its first NUL
    bool connectionLost = false;  // the caller must drop the connection
};

NapReadOutcome readNapMessageFrom(platform::TcpSocket& socket, platform::Clock& clock, const StillActive& active,
                                  std::uint64_t budgetMs = NapReadBudgetMs);

// Writes one message as three sends: length, type, payload. False when a send failed or
// the payload does not fit the length field.
bool sendNapMessageTo(platform::TcpSocket& socket, std::uint16_t type, const std::string& payload);

}  // namespace tdv::napster
