#include "napster/MessageReader.h"

#include "platform/SocketDeadline.h"

#include <array>

namespace tdv::napster {

namespace {

NapReadOutcome nothing() { return {NapReadNothing, {}, false}; }
NapReadOutcome lost(int code) { return {code, {}, true}; }

enum class HeaderWait { Ready, Nothing, Lost };

// Waits until a whole header is queued, leaving it queued: a read that gives up in the
// middle of a header keeps the connection in step for the next one.
HeaderWait waitForHeader(platform::TcpSocket& socket, platform::Clock& clock, const StillActive& active,
                         const platform::SocketDeadline& deadline) {
    std::array<unsigned char, NapHeaderSize> head{};
    for (int shortPeeks = 0;;) {
        if (active && !active()) return HeaderWait::Nothing;
        if (!deadline.limitReceive(socket)) return HeaderWait::Nothing;
        const ssize_t n = socket.peek(head.data(), head.size());
        if (n == static_cast<ssize_t>(head.size())) return HeaderWait::Ready;
        if (n < 0) return platform::receiveTimedOut() ? HeaderWait::Nothing : HeaderWait::Lost;
        // A peek of nothing on a readable socket is the server's close, not a slow server;
        // so is part of a header that nothing can follow.
        if (n == 0 || socket.peerClosed()) return HeaderWait::Lost;
        if (++shortPeeks >= MaxShortHeaderPeeks) return HeaderWait::Nothing;
        if (!clock.sleepMs(HeaderRetrySleepMs)) return HeaderWait::Nothing;
    }
}

}  // namespace

NapReadOutcome readNapMessageFrom(platform::TcpSocket& socket, platform::Clock& clock, const StillActive& active,
                                  std::uint64_t budgetMs) {
    const platform::SocketDeadline deadline(clock.realMs(budgetMs));
    for (;;) {
        switch (waitForHeader(socket, clock, active, deadline)) {
            case HeaderWait::Ready: break;
            case HeaderWait::Nothing: return nothing();
            case HeaderWait::Lost: return lost(NapReadBroken);
        }
        if (active && !active()) return nothing();
        std::array<unsigned char, NapHeaderSize> head{};
        if (socket.recvAll(head.data(), head.size()) != head.size()) return lost(NapReadBroken);
        const NapHeader header = decodeNapHeader(head.data());
        if (header.length > MaxNapPayload) return lost(NapReadTooLong);

        // Once the header is taken the payload must follow: a payload cut short by the
        // budget, a close or an error leaves the stream out of step, so the connection goes.
        // Once the budget has run out only bytes already queued are taken, so a server that
        // keeps dribbling cannot stretch the read.
        std::array<char, MaxNapPayload> body{};
        std::size_t got = 0;
        while (got < header.length) {
            if (!deadline.limitReceive(socket) && socket.bytesWaiting() <= 0) return lost(NapReadBroken);
            const ssize_t n = socket.recv(body.data() + got, header.length - got);
            if (n <= 0) return lost(NapReadBroken);
            got += static_cast<std::size_t>(n);
        }
        if (isUnaskedType(header.type)) continue;
        std::string payload(body.data(), got);
        if (const auto nul = payload.find('\0'); nul != std::string::npos) payload.resize(nul);
        return {header.type, std::move(payload), false};
    }
}

bool sendNapMessageTo(platform::TcpSocket& socket, std::uint16_t type, const std::string& payload) {
    if (payload.size() > MaxOutgoingPayload) return false;
    const auto length = encodeNapNumber(static_cast<std::uint16_t>(payload.size()));
    const auto kind = encodeNapNumber(type);
    if (!socket.sendAll(length.data(), length.size())) return false;
    if (!socket.sendAll(kind.data(), kind.size())) return false;
    return payload.empty() || socket.sendAll(payload);
}

}  // namespace tdv::napster
