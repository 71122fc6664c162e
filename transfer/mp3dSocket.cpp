/*
 * Carries number fields, length-prefixed strings and raw bytes over one TCP handle. The typed
 * calls go through sendField and receiveField down to sendBytes and receiveExact, and a failure
 * there comes back as false, -1 or an empty optional. The object owns the handle and one reference
 * on the attached record, and gives up both on destruction.
 */
#include "transfer/mp3dSocket.h"


#include "transfer/WireFields.h"
#include "transfer/mp3dSong.h"

namespace tdv::transfer {

mp3dSocket::mp3dSocket(platform::TcpSocket handle, platform::Clock& clock)
    : handle_(std::move(handle)), clock_(clock) {
    // The dialogues are many small messages, each awaited by the peer: send each at once.
    handle_.setNoDelay();
    setReceiveTimeout(PeerReceiveTimeoutMs);
}

mp3dSocket::~mp3dSocket() {
    if (!handleClosed_) handle_.close();
    detachSong();
}

// The new reference is taken before the old one is given back, so attaching the record already
// held cannot delete it: a count of 1 goes to 2 and back to 1.
void mp3dSocket::attachSong(mp3dSong* song) {
    if (song) song->addRef();
    mp3dSong* old = song_;
    song_ = song;
    if (old) old->release();
}

void mp3dSocket::detachSong() { attachSong(nullptr); }

void mp3dSocket::closeHandle() {
    handle_.close();
    handleClosed_ = true;
}

long mp3dSocket::readBytes(void* buffer, std::size_t n) { return static_cast<long>(handle_.recv(buffer, n)); }

long mp3dSocket::writeBytes(const void* data, std::size_t n) {
    return static_cast<long>(handle_.send(data, n));
}

bool mp3dSocket::sendField(int value, std::size_t width) {
    const auto field = encodeField(value, width);
    return field && sendBytes(*field);
}

// width must not exceed 8, the size of the local buffer. A partial field is a failure, and the
// bytes that did arrive are already consumed.
std::optional<int> mp3dSocket::receiveField(std::size_t width) {
    char field[8] = {};
    if (receiveExact(field, width) != width) return std::nullopt;
    return decodeField(field, width);
}

bool mp3dSocket::sendCode(int code) { return sendField(code, CodeFieldWidth); }

int mp3dSocket::receiveCode() {
    const auto code = receiveField(CodeFieldWidth);
    // A code field written as a negative number reads as a bad code too.
    return code && *code >= 0 ? *code : -1;
}

bool mp3dSocket::sendLength(int n) { return sendField(n, LengthFieldWidth); }

// Leaves n untouched on failure. A negative length is passed on, so the caller has to reject it
// before using it as a size.
bool mp3dSocket::receiveLength(int& n) {
    const auto length = receiveField(LengthFieldWidth);
    if (!length) return false;
    n = *length;
    return true;
}

bool mp3dSocket::sendString(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(MaxStringLength)) return false;
    // Field and text in one write, so a string never reaches the peer interleaved with
    // another thread's message on the same connection.
    std::string message = *encodeField(static_cast<int>(text.size()), LengthFieldWidth);
    message.append(text);
    return sendBytes(message);
}

bool mp3dSocket::receiveString(std::string& text) {
    text.clear();
    int n = 0;
    if (!receiveLength(n) || n < 0) return false;
    std::string body(static_cast<std::size_t>(n), '\0');
    if (receiveExact(body.data(), body.size()) != body.size()) return false;
    // Assigned only once the whole body is in, so a broken read leaves text empty, not half
    // filled.
    text = std::move(body);
    return true;
}

bool mp3dSocket::sendOk() { return sendBytes(OkBytes); }

bool mp3dSocket::expectOk() {
    char answer[3];
    return receiveExact(answer, sizeof answer) == sizeof answer && isOk(answer);
}

bool mp3dSocket::sendProbeInt(int value) { return sendField(value, ProbeFieldWidth); }

std::optional<int> mp3dSocket::receiveProbeInt() { return receiveField(ProbeFieldWidth); }

bool mp3dSocket::sendBytes(std::string_view bytes) { return handle_.sendAll(bytes.data(), bytes.size()); }

std::size_t mp3dSocket::receiveExact(char* buffer, std::size_t n) {
    return handle_.recvAllWithin(buffer, n, clock_.realMs(receiveTimeoutMs_));
}

std::size_t mp3dSocket::peekExact(char* buffer, std::size_t n) {
    return handle_.peekWithin(buffer, n, clock_.realMs(receiveTimeoutMs_));
}

// The limit is kept twice: receiveTimeoutMs_ in program time, converted at each whole-count read
// or peek, and the handle's own time-out, converted once here, for plain receives.
void mp3dSocket::setReceiveTimeout(std::uint64_t ms) {
    receiveTimeoutMs_ = ms;
    handle_.setRecvTimeoutRealMs(clock_.realMs(ms));
}

platform::TcpSocket connectToPeer(const std::string& host, int port) {
    platform::TcpSocket socket;
    // Checked before the narrowing cast below, which would turn 65537 into port 1.
    if (port < 1 || port > 65535) return socket;
    // A failed connect leaves nothing open: the socket closes as it goes out of scope.
    if (!socket.connect(host, static_cast<std::uint16_t>(port))) return platform::TcpSocket();
    return socket;
}

}  // namespace tdv::transfer
