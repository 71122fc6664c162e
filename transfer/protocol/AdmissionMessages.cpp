#include "transfer/protocol/AdmissionMessages.h"

#include <algorithm>

#include "transfer/protocol/AdmissionTiming.h"
#include "transfer/protocol/PeerConnection.h"

namespace tdv::transfer {

namespace {

// The admission's own bound on every receive, the connection's time-out coming back after.
class AdmissionReceiveBound {
public:
    explicit AdmissionReceiveBound(PeerConnection& socket) : socket_(socket), before_(socket.receiveTimeout()) {
        if (before_ == 0 || before_ > AdmissionReplyTimeoutMs) socket_.setReceiveTimeout(AdmissionReplyTimeoutMs);
    }
    ~AdmissionReceiveBound() {
        if (socket_.receiveTimeout() != before_) socket_.setReceiveTimeout(before_);
    }
    AdmissionReceiveBound(const AdmissionReceiveBound&) = delete;
    AdmissionReceiveBound& operator=(const AdmissionReceiveBound&) = delete;

private:
    PeerConnection& socket_;
    std::uint64_t before_;
};

}  // namespace

OfferAnswer offerToStart(PeerConnection& socket) {
    if (!socket.sendBytes(OfferBytes)) return OfferAnswer::Lost;
    char answer[2];
    const std::uint64_t window =
        std::max(socket.clock().realMs(AdmissionReplyTimeoutMs), AdmissionReplyFloorRealMs);
    if (socket.handle().recvAllWithin(answer, sizeof answer, window) != sizeof answer) return OfferAnswer::Lost;
    const std::string_view got(answer, sizeof answer);
    if (got == AcceptBytes) return OfferAnswer::Accepted;
    if (got == RefuseBytes) return OfferAnswer::Refused;
    return OfferAnswer::Unexpected;
}

namespace {

// Texts are shown as NUL-terminated text: whatever follows a NUL is not part of them.
void cutAtNul(std::string& text) {
    const auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
}

}  // namespace

SenderMessage readSenderMessage(PeerConnection& socket) {
    SenderMessage message;
    if (socket.bytesWaiting() <= 0) {
        // Readable with nothing to read: the sender has closed (or the connection broke).
        if (socket.readableNow() && socket.bytesWaiting() <= 0) message.kind = SenderMessage::Kind::Lost;
        return message;
    }
    const AdmissionReceiveBound bound(socket);
    // Both an offer and a string's length field are 5 bytes; wait for them rather than
    // take a piece of either for the whole.
    char head[5];
    const std::size_t peeked = socket.peekExact(head, sizeof head);
    if (peeked == sizeof head && std::string_view(head, sizeof head) == OfferBytes) {
        socket.receiveExact(head, sizeof head);
        message.kind = SenderMessage::Kind::Offer;
        return message;
    }
    if (peeked == sizeof head) {
        message.kind = socket.receiveString(message.text) ? SenderMessage::Kind::Text : SenderMessage::Kind::Lost;
        cutAtNul(message.text);
        return message;
    }
    message.kind = SenderMessage::Kind::Fragment;
    message.text.assign(head, socket.receiveExact(head, peeked));
    cutAtNul(message.text);
    return message;
}

bool answerOffer(PeerConnection& socket, bool accept) { return socket.sendBytes(accept ? AcceptBytes : RefuseBytes); }

}  // namespace tdv::transfer
