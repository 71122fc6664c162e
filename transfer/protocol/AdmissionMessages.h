#pragma once
// The messages both ends exchange before any file data: the sender's offer "Begin" (5
// bytes, no framing), the receiver's answer "OK" or "QC" (2 bytes), and the queue texts
// the sender sends as strings while it keeps the transfer queued.
#include <string>
#include <string_view>

namespace tdv::transfer {

class PeerConnection;

inline constexpr std::string_view OfferBytes = "Begin";
inline constexpr std::string_view AcceptBytes = "OK";
inline constexpr std::string_view RefuseBytes = "QC";

// Sender's side. Lost: the offer could not be sent or no whole answer came within
// AdmissionReplyTimeoutMs (never less than AdmissionReplyFloorRealMs of real time).
// Unexpected: two bytes that are neither answer.
enum class OfferAnswer { Accepted, Refused, Unexpected, Lost };
OfferAnswer offerToStart(PeerConnection& socket);

// Receiver's side: what the sender has sent so far.
struct SenderMessage {
    enum class Kind {
        Nothing,   // nothing waiting
        Offer,     // "Begin", consumed
        Text,      // a whole string, e.g. "Queued remotely"
        Fragment,  // fewer than 5 bytes that stayed alone: consumed, shown as they are
        Lost,      // a string that did not arrive whole, or the sender closed
    };
    Kind kind = Kind::Nothing;
    std::string text;
};
// Never waits when nothing is waiting. Once bytes are there, it waits within
// AdmissionReplyTimeoutMs (or the receive time-out, if shorter) for the 5 bytes that tell
// an offer from a string, and for the whole string.
SenderMessage readSenderMessage(PeerConnection& socket);
bool answerOffer(PeerConnection& socket, bool accept);

}  // namespace tdv::transfer
