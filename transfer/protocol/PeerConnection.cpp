/*
 * Puts the peer protocol's messages on a TCP socket: fixed-width number fields, strings as a
 * length field followed by the text, and raw bytes. The typed receives all go through
 * receiveExact(), whose wait is the receive time-out, cut short by a deadline if one is set;
 * readBytes() goes straight to the socket and does not look at the deadline. Failures come back as
 * false, an empty optional, -1 or a short count, and do not close the connection.
 */
#include "transfer/protocol/PeerConnection.h"

#include <algorithm>


#include "transfer/protocol/WireFields.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

PeerConnection::PeerConnection(platform::TcpSocket handle, platform::Clock& clock)
    : handle_(std::move(handle)), clock_(clock) {
    // The dialogues are many small messages, each awaited by the peer: send each at once.
    handle_.setNoDelay();
    setReceiveTimeout(PeerReceiveTimeoutMs);
}

PeerConnection::~PeerConnection() {
    // After closeHandle() the handle is already closed, and the flag keeps it from being closed
    // again here.
    if (!handleClosed_) handle_.close();
}

void PeerConnection::closeHandle() {
    handle_.close();
    handleClosed_ = true;
}

long PeerConnection::readBytes(void* buffer, std::size_t n) { return static_cast<long>(handle_.recv(buffer, n)); }

long PeerConnection::writeBytes(const void* data, std::size_t n) {
    return static_cast<long>(handle_.send(data, n));
}

bool PeerConnection::sendField(int value, std::size_t width) {
    const auto field = encodeField(value, width);
    return field && sendBytes(*field);
}

std::optional<int> PeerConnection::receiveField(std::size_t width) {
    // Callers must keep width within these 8 bytes.
    char field[8] = {};
    if (receiveExact(field, width) != width) return std::nullopt;
    return decodeField(field, width);
}

bool PeerConnection::sendCode(int code) { return sendField(code, CodeFieldWidth); }

int PeerConnection::receiveCode() {
    const auto code = receiveField(CodeFieldWidth);
    // A code field written as a negative number reads as a bad code too.
    return code && *code >= 0 ? *code : -1;
}

bool PeerConnection::sendLength(int n) { return sendField(n, LengthFieldWidth); }

bool PeerConnection::receiveLength(int& n) {
    const auto length = receiveField(LengthFieldWidth);
    if (!length) return false;
    n = *length;
    return true;
}

bool PeerConnection::sendString(std::string_view text) {
    // Checked first because the encoding of the length below is taken to succeed.
    if (text.size() > static_cast<std::size_t>(MaxStringLength)) return false;
    // Field and text in one write, so a string never reaches the peer interleaved with
    // another thread's message on the same connection.
    std::string message = *encodeField(static_cast<int>(text.size()), LengthFieldWidth);
    message.append(text);
    return sendBytes(message);
}

bool PeerConnection::receiveString(std::string& text) {
    // Cleared now and filled only once the whole body has arrived, so a failed receive leaves text
    // empty, not half filled.
    text.clear();
    int n = 0;
    // A negative length would become a huge size in the cast below.
    if (!receiveLength(n) || n < 0) return false;
    std::string body(static_cast<std::size_t>(n), '\0');
    if (receiveExact(body.data(), body.size()) != body.size()) return false;
    text = std::move(body);
    return true;
}

bool PeerConnection::sendOk() { return sendBytes(OkBytes); }

bool PeerConnection::expectOk() {
    char answer[3];
    return receiveExact(answer, sizeof answer) == sizeof answer && isOk(answer);
}

bool PeerConnection::sendProbeInt(int value) { return sendField(value, ProbeFieldWidth); }

std::optional<int> PeerConnection::receiveProbeInt() { return receiveField(ProbeFieldWidth); }

bool PeerConnection::sendBytes(std::string_view bytes) { return handle_.sendAll(bytes.data(), bytes.size()); }

// The shorter of time-out and deadline wins: with a 20000 ms time-out, a deadline 5000 ms away
// gives 5000, and one 30000 ms away gives 20000. A time-out of 0 sets no limit of its own, so the
// deadline alone counts. The result is converted to real time last.
std::uint64_t PeerConnection::receiveWindowMs() {
    std::uint64_t ms = receiveTimeoutMs_;
    if (deadlineTick_ != 0) {
        const std::uint64_t now = clock_.tickCount();
        if (now >= deadlineTick_) return 0;
        if (ms == 0 || deadlineTick_ - now < ms) ms = deadlineTick_ - now;
    }
    return clock_.realMs(ms);
}

std::size_t PeerConnection::receiveExact(char* buffer, std::size_t n) {
    const std::uint64_t window = receiveWindowMs();
    // With a deadline set, a zero window means no time is left, so nothing is read. Without one,
    // zero stands for no time-out and is passed on.
    if (window == 0 && deadlineTick_ != 0) return 0;
    return handle_.recvAllWithin(buffer, n, window);
}

std::size_t PeerConnection::peekExact(char* buffer, std::size_t n) {
    const std::uint64_t window = receiveWindowMs();
    if (window == 0 && deadlineTick_ != 0) return 0;
    return handle_.peekWithin(buffer, n, window);
}

void PeerConnection::setReceiveTimeout(std::uint64_t ms) {
    // Kept in the clock's own milliseconds for receiveWindowMs(), while the socket gets the
    // real-time value, which covers plain readBytes() calls.
    receiveTimeoutMs_ = ms;
    handle_.setRecvTimeoutRealMs(clock_.realMs(ms));
}

platform::TcpSocket connectToPeer(const std::string& host, int port, platform::Clock& clock) {
    platform::TcpSocket socket;
    // Tested before the cast to 16 bits below, which would turn 65537 into port 1. The socket
    // returned here was never created, which the caller sees through valid().
    if (port < 1 || port > 65535) return socket;
    // The send time-out bounds the connect; it is cleared again for the dialogue.
    const std::uint64_t bound = std::max(clock.realMs(PeerConnectTimeoutMs), PeerConnectFloorRealMs);
    if (!socket.create() || !socket.setSendTimeoutRealMs(bound)) return platform::TcpSocket();
    // A failed connect leaves nothing open: the socket closes as it goes out of scope.
    if (!socket.connect(host, static_cast<std::uint16_t>(port))) return platform::TcpSocket();
    socket.setSendTimeoutRealMs(0);
    return socket;
}

}  // namespace tdv::transfer
