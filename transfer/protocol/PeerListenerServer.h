#pragma once
// The peer listener: opened before every login on the port the probe chose, it gives
// every incoming connection a thread of its own running the incoming dialogue, within
// the limits on open connections. Closing it stops new connections; the ones being
// served go on.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Socket.h"
#include "service/session/PeerListener.h"
#include "transfer/protocol/ConnectionThreads.h"
#include "transfer/protocol/IncomingConnectionLimits.h"
#include "transfer/protocol/PortProbe.h"

namespace tdv::core {
class HistorySink;
}

namespace tdv::transfer {

class RequestTable;
class TransferSettings;

inline constexpr int PeerListenBacklog = 5;

class PeerListenerServer : public service::PeerListener {
public:
    // probeServerHost: the deployment's ProbeServerHost ("host" or "host:port").
    PeerListenerServer(platform::Clock& clock, TransferSettings& settings, core::HistorySink& history,
                       const RequestTable& table, std::string probeServerHost);
    // Closes the listener, ends the connections still served and waits for their threads.
    ~PeerListenerServer() override;

    service::PeerListenerResult open() override { return openPeerListener(); }
    void close() override;

    // Runs the port probe and listens on the port it chose. behindFirewall is true unless
    // a probe connection reached this machine. One listener at a time: an open one is
    // closed first.
    service::PeerListenerResult openPeerListener();

    // The end of the program: the listener closes and the connection threads end
    // (ConnectionThreads::endAtExit); no connection is served afterwards.
    void endAtExit() {
        close();
        connections_.endAtExit(ConnectionThreadsExitWaitMs);
    }

    int probeEcho() const { return probe_.probeEcho(); }
    std::size_t connectionsServed() { return connections_.running(); }

private:
    void closeListener();  // under stateMutex_
    void peerAcceptThread();
    void incomingConnectionThread(platform::TcpSocket handle, const std::string& address);

    platform::Clock& clock_;
    const RequestTable& table_;
    PortProbe probe_;
    std::mutex stateMutex_;  // open and close come from the session and reconnect threads
    platform::TcpSocket listenSocket_;
    std::thread acceptThread_;
    IncomingConnectionLimits limits_;
    ConnectionThreads connections_;  // last: its threads use the limits
};

}  // namespace tdv::transfer
