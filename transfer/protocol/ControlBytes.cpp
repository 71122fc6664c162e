#include "transfer/protocol/ControlBytes.h"

#include <optional>

#include "transfer/protocol/AdmissionTiming.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

namespace {

// A read that returns an error is tried once more.
std::optional<char> readControlByte(PeerConnection& socket) {
    char c = 0;
    long n = socket.readBytes(&c, 1);
    if (n < 0) n = socket.readBytes(&c, 1);
    if (n != 1) return std::nullopt;
    return c;
}

bool sendOwnByte(PeerConnection& socket, const TransferRecord& song) { return socket.sendBytes(song.isActive() ? "O" : "C"); }

enum class Pause { Resumed, Cancelled, TooLong };

// Waits, looking every 200 ms, until the peer sends again, the record is cancelled, or
// the pause has lasted MaxPeerPauseMs: a peer that pauses and stays silent holds its
// slot no longer.
Pause waitWhilePaused(PeerConnection& socket, TransferRecord& song, platform::Clock& clock) {
    song.statusText(StatusPausedAtOtherEnd);
    const std::uint64_t since = clock.tickCount();
    for (;;) {
        if (!song.isActive()) return Pause::Cancelled;
        if (socket.readableNow()) return Pause::Resumed;
        if (clock.tickCount() - since >= MaxPeerPauseMs) return Pause::TooLong;
        if (!clock.sleepMs(AdmissionSleepMs)) return Pause::Cancelled;
    }
}

}  // namespace

ControlResult receiverControlExchange(PeerConnection& socket, TransferRecord& song, platform::Clock& clock) {
    auto c = readControlByte(socket);
    if (!c) return ControlResult::Lost;
    if (*c == 'C') return ControlResult::PeerCancelled;
    if (*c == 'P') {
        const Pause pause = waitWhilePaused(socket, song, clock);
        if (pause == Pause::TooLong) return ControlResult::Lost;
        if (pause == Pause::Cancelled) {
            if (!sendOwnByte(socket, song)) return ControlResult::Lost;
            return song.isActive() ? ControlResult::Go : ControlResult::Cancelled;
        }
        c = readControlByte(socket);
        if (!c) return ControlResult::Lost;
        if (*c == 'C') return ControlResult::PeerCancelled;
        song.statusText(StatusGettingFrom);
    }
    if (!sendOwnByte(socket, song)) return ControlResult::Lost;
    return song.isActive() ? ControlResult::Go : ControlResult::Cancelled;
}

ControlResult senderControlExchange(PeerConnection& socket, TransferRecord& song, platform::Clock& clock) {
    if (!sendOwnByte(socket, song)) return ControlResult::Lost;
    // After our "C" the receiver stops; its answer is not awaited.
    if (!song.isActive()) return ControlResult::Cancelled;
    const auto c = readControlByte(socket);
    if (!c) return ControlResult::Lost;
    if (*c == 'C') return ControlResult::PeerCancelled;
    if (*c == 'P') {
        const Pause pause = waitWhilePaused(socket, song, clock);
        if (pause == Pause::TooLong) return ControlResult::Lost;
        if (pause == Pause::Cancelled) return ControlResult::Cancelled;
        song.statusText(StatusSendingTo);
    }
    return ControlResult::Go;
}

}  // namespace tdv::transfer
