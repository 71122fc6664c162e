#pragma once
// What every accepted connection goes through: the peer's handshake (it must open with
// code 0), this client's answering handshake in the banner the peer used, then requests
// until a handler ends the connection.
//
// Codes 0 and 1 inside the request loop end the connection like a bad code: the identity
// was settled by the opening handshake, and a peer may not re-introduce itself as someone
// else in the middle of a connection.
#include <cstdint>

namespace tdv::transfer {

// The longest the peer's handshake and this client's answer may take together: under the
// 120 s a single field may take, and long enough for a handshake behind a full link.
inline constexpr std::uint64_t IncomingHandshakeDeadlineMs = 90000;

class RequestTable;
class PeerConnection;

void runIncomingDialogue(PeerConnection& socket, const RequestTable& table);

}  // namespace tdv::transfer
