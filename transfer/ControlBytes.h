#pragma once
// The control bytes that follow every data block with a peer of the older protocol:
// "O" go on, "C" cancelled, "P" paused. With a current peer none are sent. This client
// never sends "P" itself.
#include "platform/Clock.h"

namespace tdv::transfer {

class mp3dSocket;
class mp3dSong;

enum class ControlResult {
    Go,             // the transfer goes on
    PeerCancelled,  // the peer sent "C"
    Cancelled,      // stopped here (the canceller has reported it)
    Lost,           // a control byte could not be read or sent
};

// The receiver, after a block: the sender's byte (a "P" shows "Paused at other end" and
// waits for more data, then reads one more byte), then its own "C" or "O".
ControlResult receiverControlExchange(mp3dSocket& socket, mp3dSong& song, platform::Clock& clock);
// The sender, after a block: its own "C" or "O", then the receiver's byte (a "P" shows
// "Paused at other end" and waits, without consuming, until the receiver sends again).
ControlResult senderControlExchange(mp3dSocket& socket, mp3dSong& song, platform::Clock& clock);

}  // namespace tdv::transfer
