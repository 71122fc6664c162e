// The port probe's dialogue with the probe server: its candidate count and ports in
// probe integers, each candidate bound and listened on here. The server is a loopback
// thread that sends the input, in a network namespace of the process's own.
#include "FuzzClock.h"
#include "LoopbackServer.h"
#include "PeerClient.h"

#include "platform/Socket.h"
#include "transfer/protocol/PortProbe.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace tdv;

struct Prober {
    // The server thread may need a moment to send; its stream's end cuts every wait short.
    fuzz::InstantClock clock{5000};
    fuzz::peer::OneSlot settings;
    fuzz::peer::NoHistory history;
    fuzz::LoopbackServer server;
    transfer::PortProbe probe{clock, settings, history, "127.0.0.1:" + std::to_string(server.port())};
};

Prober& prober() {
    static Prober* p = [] {
        fuzz::ownNetworkNamespace();
        return new Prober;
    }();
    return *p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prober();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;  // stays within the socket buffers
    Prober& p = prober();
    p.server.setInput(std::string(reinterpret_cast<const char*>(data), size));
    platform::TcpSocket listener;
    const std::uint16_t port = p.probe.selectListenPort(listener);
    // Some port is always had: the probe's, or the one the system chose.
    if (port == 0 || !listener.valid() || listener.localPort() != port) std::abort();
    return 0;
}
