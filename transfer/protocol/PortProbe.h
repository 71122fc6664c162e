#pragma once
// The port probe: the probe server offers candidate ports; for each, this client listens
// on it, has the server connect back and send the port number, and keeps the first port
// that echoes. Without one the system chooses the port.
//
// The dialogue, in probe integers: server N; then per index i: client i, server P; client
// -1, P (only when P could be bound here); the server connects to P and sends P; a
// reachable port ends it with client -2.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/Socket.h"

namespace tdv::core {
class HistorySink;
}

namespace tdv::transfer {

class TransferSettings;

inline constexpr std::uint16_t ProbeServerPort = 8885;
inline constexpr std::uint64_t ProbeEchoWaitMs = 5000;

class PortProbe {
public:
    // serverHost: "host" or "host:port" (default port 8885).
    PortProbe(platform::Clock& clock, TransferSettings& settings, core::HistorySink& history, std::string serverHost);

    // Binds `listener` to the chosen port and returns it (0 when even the system could not
    // give one; the socket is then closed). A port that passed is stored as PortNum.
    std::uint16_t selectListenPort(platform::TcpSocket& listener);

    // The last number a probe connection delivered; 0 when none reached this machine.
    int probeEcho() const { return probeEcho_.load(); }

private:
    // Listens on the candidate for the server's connection until it has echoed the tested
    // port, for 5 seconds at most. True when this candidate's connection echoed it.
    bool catchEcho(platform::TcpSocket& testListener, int testedPort);

    platform::Clock& clock_;
    TransferSettings& settings_;
    core::HistorySink& history_;
    const std::string serverHost_;
    std::atomic<int> probeEcho_{0};
};

}  // namespace tdv::transfer
