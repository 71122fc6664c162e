#include "transfer/protocol/PortProbe.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "core/UiInterfaces.h"
#include "transfer/TransferSettings.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/protocol/PeerConnection.h"

namespace tdv::transfer {

namespace {

constexpr int ProbeEnd = -2;
constexpr int ProbeListening = -1;

// The probe server's connection, held while it may still deliver its number, so the
// prober can end the wait for it.
struct EchoConnection {
    std::mutex mutex;
    bool over = false;
    platform::TcpSocket* connection = nullptr;
    std::atomic<int> delivered{0};  // the number this candidate's connection sent
};

}  // namespace

PortProbe::PortProbe(platform::Clock& clock, TransferSettings& settings, core::HistorySink& history,
                     std::string serverHost)
    : clock_(clock), settings_(settings), history_(history), serverHost_(std::move(serverHost)) {}

bool PortProbe::catchEcho(platform::TcpSocket& testListener, int testedPort) {
    EchoConnection echo;
    std::thread catcher([&] {
        platform::TcpSocket connection = testListener.accept();
        if (!connection.valid()) return;
        {
            std::lock_guard<std::mutex> g(echo.mutex);
            if (echo.over) return;
            echo.connection = &connection;
        }
        char field[ProbeFieldWidth];
        const bool whole = connection.recvAllWithin(field, sizeof field, 0) == sizeof field;
        {
            std::lock_guard<std::mutex> g(echo.mutex);
            echo.connection = nullptr;
        }
        if (whole) {
            echo.delivered = decodeField(field, sizeof field);
            probeEcho_ = echo.delivered.load();
            clock_.notify();
        }
    });
    // The echo of the tested port ends the wait; the full wait is only for a late or
    // missing one.
    clock_.waitFor([&] { return echo.delivered.load() == testedPort; }, ProbeEchoWaitMs);
    {
        // Closing the test listener ends a waiting accept; a connection that has not
        // delivered its number by now is cut off too.
        std::lock_guard<std::mutex> g(echo.mutex);
        echo.over = true;
        testListener.shutdown();
        if (echo.connection) echo.connection->shutdown();
    }
    catcher.join();
    testListener.close();
    return echo.delivered.load() == testedPort;
}

std::uint16_t PortProbe::selectListenPort(platform::TcpSocket& listener) {
    probeEcho_ = 0;
    history_.appendHistory(ConnectingToServerLine);
    const platform::HostPort server = platform::splitHostPort(serverHost_, ProbeServerPort);
    platform::TcpSocket connection = connectToPeer(server.host, server.port);
    if (connection.valid()) {
        PeerConnection probe(std::move(connection), clock_);
        // A short or missing number ends the dialogue: no port was found.
        const auto count = probe.receiveProbeInt();
        for (int i = 0; count && i < *count; ++i) {
            if (!probe.sendProbeInt(i)) break;
            const auto candidate = probe.receiveProbeInt();
            if (!candidate) break;
            const int port = *candidate;
            platform::TcpSocket testListener;
            // A port this machine cannot listen on is skipped without a word to the server.
            if (port < 1 || port > 65535 || !testListener.bind("", static_cast<std::uint16_t>(port)) ||
                !testListener.listen(1))
                continue;
            if (!probe.sendProbeInt(ProbeListening) || !probe.sendProbeInt(port)) break;
            if (!catchEcho(testListener, port)) continue;
            probe.sendProbeInt(ProbeEnd);
            // With the probe connection closed, a failed bind below ends the loop at the
            // next send: the system then chooses the port.
            probe.closeHandle();
            if (listener.bind("", static_cast<std::uint16_t>(port))) {
                settings_.writePortNum(static_cast<std::uint16_t>(port));
                return static_cast<std::uint16_t>(port);
            }
        }
    }
    if (!listener.bind("", 0)) {
        listener.close();
        return 0;
    }
    const std::uint16_t chosen = listener.localPort();
    if (chosen == 0) listener.close();
    return chosen;
}

}  // namespace tdv::transfer
