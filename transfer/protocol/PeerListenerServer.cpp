/*
 * Chooses a port, listens on it and turns each accepted connection into a thread that runs the
 * request dialogue. Opening and closing are serialized by stateMutex_, while the accept thread
 * works without that lock and ends when its socket is shut down. An admitted address holds its
 * place in the limits until its connection is closed.
 */
#include "transfer/protocol/PeerListenerServer.h"

#include "transfer/protocol/IncomingDialogue.h"
#include "transfer/protocol/PeerConnection.h"

namespace tdv::transfer {

PeerListenerServer::PeerListenerServer(platform::Clock& clock, TransferSettings& settings,
                                       core::HistorySink& history, const RequestTable& table,
                                       std::string probeServerHost)
    : clock_(clock), table_(table), probe_(clock, settings, history, std::move(probeServerHost)) {}

PeerListenerServer::~PeerListenerServer() {
    // The accept thread ends first, so it can start no connection after endAll.
    close();
    connections_.endAll();
}

service::PeerListenerResult PeerListenerServer::openPeerListener() {
    std::lock_guard<std::mutex> g(stateMutex_);
    closeListener();
    service::PeerListenerResult result;
    result.behindFirewall = true;
    result.address = platform::localIPv4Address();
    platform::TcpSocket socket;
    if (!socket.create()) return result;
    const std::uint16_t port = probe_.selectListenPort(socket);
    if (port == 0) return result;
    // The probe ran inside selectListenPort, so its echo can be read here; 0 means that no number
    // arrived.
    result.behindFirewall = probe_.probeEcho() == 0;
    if (!socket.listen(PeerListenBacklog)) return result;
    // The member must hold the socket before the thread starts, because the thread accepts on it
    // at once.
    listenSocket_ = std::move(socket);
    acceptThread_ = std::thread([this] { peerAcceptThread(); });
    result.opened = true;
    result.port = port;
    return result;
}

void PeerListenerServer::close() {
    std::lock_guard<std::mutex> g(stateMutex_);
    closeListener();
}

void PeerListenerServer::closeListener() {
    if (!acceptThread_.joinable()) return;
    listenSocket_.shutdown();  // ends the waiting accept
    // The thread uses listenSocket_ until it is joined, so the close comes after. Joining under
    // stateMutex_ cannot deadlock, as the accept thread never takes it.
    acceptThread_.join();
    listenSocket_.close();
}

void PeerListenerServer::peerAcceptThread() {
    for (;;) {
        std::string address;
        platform::TcpSocket connection = listenSocket_.accept(&address);
        if (!connection.valid()) return;  // the listener was closed
        if (!limits_.admit(address)) continue;  // closed at once, as it goes out of scope
        connections_.start([this, address, c = std::make_shared<platform::TcpSocket>(std::move(connection))] {
            incomingConnectionThread(std::move(*c), address);
        });
    }
}

void PeerListenerServer::incomingConnectionThread(platform::TcpSocket handle, const std::string& address) {
    {
        PeerConnection socket(std::move(handle), clock_);
        // Declared after the connection, so it is destroyed first, while the handle still exists.
        const ConnectionThreads::Tracked tracked(connections_, socket.handle());
        runIncomingDialogue(socket, table_);
    }
    limits_.leave(address);  // once the connection is closed
}

}  // namespace tdv::transfer
