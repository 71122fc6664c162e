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

// Waits, looking every 200 ms, until the peer sends again or the record is cancelled.
bool waitWhilePaused(PeerConnection& socket, TransferRecord& song, platform::Clock& clock) {
    song.statusText(StatusPausedAtOtherEnd);
    for (;;) {
        if (!song.isActive()) return false;
        if (socket.readableNow()) return true;
        if (!clock.sleepMs(AdmissionSleepMs)) return false;
    }
}

}  // namespace

ControlResult receiverControlExchange(PeerConnection& socket, TransferRecord& song, platform::Clock& clock) {
    auto c = readControlByte(socket);
    if (!c) return ControlResult::Lost;
    if (*c == 'C') return ControlResult::PeerCancelled;
    if (*c == 'P' && waitWhilePaused(socket, song, clock)) {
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
        if (!waitWhilePaused(socket, song, clock)) return ControlResult::Cancelled;
        song.statusText(StatusSendingTo);
    }
    return ControlResult::Go;
}

}  // namespace tdv::transfer
