#pragma once
// The download dispatcher: one thread that takes the settled records from the pending
// queue, lists each in the main window's transfer list and starts its download; and the
// download threads, one per direct download, which connect to the peer and run the
// receive loop. A relayed download only waits in the list for the peer's push.
#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "transfer/protocol/ConnectionThreads.h"
#include "transfer/records/TransferRef.h"

namespace tdv::core {
class HistorySink;
}

namespace tdv::transfer {

class DirectDownload;
class FileReceiver;
class NapsterTickets;
class PendingDownloads;
class TransferList;

inline constexpr std::uint64_t DispatcherStartDelayMs = 300;

struct DispatcherCollaborators {
    platform::Clock& clock;
    core::HistorySink& history;
    TransferList& list;
    NapsterTickets& napster;
    DirectDownload& directDownload;  // the engine's
    FileReceiver& receiver;          // the receive loop
    PendingDownloads& pending;
};

class DownloadDispatcher {
public:
    explicit DownloadDispatcher(const DispatcherCollaborators& with) : c_(with) {}
    // Closes the queue, then ends the dispatcher and the download threads (their
    // connections are shut down) and waits for them.
    ~DownloadDispatcher();
    DownloadDispatcher(const DownloadDispatcher&) = delete;
    DownloadDispatcher& operator=(const DownloadDispatcher&) = delete;

    // Starts downloadDispatcherThread, once; later calls do nothing.
    void start();
    // True once the dispatcher thread has ended (the main window went, or the queue closed).
    bool ended() const { return ended_.load(); }

    // napsterDownloadThread for the Napster kind, else downloadThread, on a new thread
    // that holds the record until it ends.
    void startDownloadThread(TransferRef record);
    // The end of the program, once the downloads were told to end: their threads end
    // (ConnectionThreads::endAtExit).
    void endDownloadThreadsAtExit() { downloads_.endAtExit(ConnectionThreadsExitWaitMs); }

private:
    void downloadDispatcherThread();
    void dispatch(TransferRef record);
    void downloadThread(TransferRecord& record);

    DispatcherCollaborators c_;
    std::thread dispatcher_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};
    ConnectionThreads downloads_;
};

}  // namespace tdv::transfer
