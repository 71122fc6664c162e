#pragma once
// One peer connection and the framed primitives of the peer protocol. A field is always
// collected whole: TCP may hand a 5-byte field over in pieces, so a read waits for the
// rest, within the connection's receive time-out, and fails only on close, error or
// time-out. Sends write the whole field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Socket.h"
#include "transfer/records/TransferRef.h"

namespace tdv::transfer {

// Every peer connection starts with this receive time-out (program time), so no field
// read waits for a silent peer for ever; the receive loop sets the same value.
inline constexpr std::uint64_t PeerReceiveTimeoutMs = 120000;

class PeerConnection {
public:
    PeerConnection(platform::TcpSocket handle, platform::Clock& clock);
    // Closes the handle unless handleClosed.
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    platform::TcpSocket& handle() { return handle_; }
    platform::Clock& clock() { return clock_; }

    // The transfer this connection serves, null until a request names one.
    TransferRecord* song() const { return song_.get(); }
    // Points the connection at a record, holding it (and dropping the one held before).
    void attachSong(TransferRef song) { song_ = std::move(song); }
    void detachSong() { song_.reset(); }

    bool handleClosed() const { return handleClosed_; }
    void closeHandle();  // closes now; destruction leaves the handle alone

    // Handshake state (one thread uses a connection; no lock).
    bool peerIsCurrent = true;
    std::string peerUserId;
    std::string peerName;
    bool handshakeDone = false;

    // One receive / one send of up to n bytes: bytes moved, 0 at orderly close, -1 on error.
    long readBytes(void* buffer, std::size_t n);
    long writeBytes(const void* data, std::size_t n);

    bool sendCode(int code);
    int receiveCode();  // -1 when the field did not arrive whole
    bool sendLength(int n);
    bool receiveLength(int& n);
    bool sendString(std::string_view text);  // false, sending nothing, above MaxStringLength
    bool receiveString(std::string& text);   // text empty on failure
    bool sendOk();
    bool expectOk();
    bool sendProbeInt(int value);
    std::optional<int> receiveProbeInt();

    // Raw bytes without framing ("Begin", "OK", control bytes).
    bool sendBytes(std::string_view bytes);
    // Collects exactly n bytes within the receive time-out; the count that arrived.
    std::size_t receiveExact(char* buffer, std::size_t n);
    // Waits within the receive time-out until n bytes are queued; copies what is queued
    // without consuming it.
    std::size_t peekExact(char* buffer, std::size_t n);
    long bytesWaiting() const { return handle_.bytesWaiting(); }
    // True when a receive would not block now (data queued, closed, or broken).
    bool readableNow() { return handle_.readableWithin(0); }

    // Program milliseconds; applies to every receive on this connection.
    void setReceiveTimeout(std::uint64_t ms);
    std::uint64_t receiveTimeout() const { return receiveTimeoutMs_; }
    // Until cleared, no receive waits past this tick of the clock, however slowly the
    // bytes come: one deadline for a whole exchange.
    void setReceiveDeadline(std::uint64_t tick) { deadlineTick_ = tick; }
    void clearReceiveDeadline() { deadlineTick_ = 0; }

private:
    bool sendField(int value, std::size_t width);
    std::optional<int> receiveField(std::size_t width);

    platform::TcpSocket handle_;
    platform::Clock& clock_;
    TransferRef song_;
    bool handleClosed_ = false;
    std::uint64_t receiveWindowMs();  // real ms a receive may wait now; 0 once the deadline passed

    std::uint64_t receiveTimeoutMs_ = 0;
    std::uint64_t deadlineTick_ = 0;  // 0: none
};

// How long a connect to a peer may take (program time): a peer whose SYNs go unanswered
// fails here rather than after the system's minutes of retries. Never less than
// PeerConnectFloorRealMs of real time, which covers the system's own first SYN retries
// (after 1 and 3 s), so one lost packet does not fail a connect on a scaled clock.
inline constexpr std::uint64_t PeerConnectTimeoutMs = 20000;
inline constexpr std::uint64_t PeerConnectFloorRealMs = 5000;

// A connected socket to host (dotted text used as it is, any other text looked up by
// name) and port, within PeerConnectTimeoutMs of the clock; an invalid socket on failure.
// No receive or send time-out is left set.
platform::TcpSocket connectToPeer(const std::string& host, int port,
                                  platform::Clock& clock = platform::systemClock());

}  // namespace tdv::transfer
