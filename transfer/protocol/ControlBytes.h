#pragma once
// The control bytes that follow every data block with a peer of the older protocol:
// "O" go on, "C" cancelled, "P" paused. With a current peer none are sent. This client
// never sends "P" itself.
#include "platform/Clock.h"

#include <cstdint>

namespace tdv::transfer {

// The longest a peer's pause ("P") may last: then the transfer ends as lost, the bytes
// moved so far kept.
inline constexpr std::uint64_t MaxPeerPauseMs = 300000;

class PeerConnection;
class TransferRecord;

enum class ControlResult {
    Go,             // the transfer goes on
    PeerCancelled,  // the peer sent "C"
    Cancelled,      // stopped here (the canceller has reported it)
    Lost,           // a control byte could not be read or sent
};

// The receiver, after a block: the sender's byte (a "P" shows "Paused at other end" and
// waits for more data, then reads one more byte), then its own "C" or "O".
ControlResult receiverControlExchange(PeerConnection& socket, TransferRecord& song, platform::Clock& clock);
// The sender, after a block: its own "C" or "O", then the receiver's byte (a "P" shows
// "Paused at other end" and waits, without consuming, until the receiver sends again).
ControlResult senderControlExchange(PeerConnection& socket, TransferRecord& song, platform::Clock& clock);

}  // namespace tdv::transfer
