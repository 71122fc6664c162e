#pragma once
// The requests that the service relays in the heartbeat for peers that cannot reach this
// client: each valid one becomes a pushed upload on a thread of its own, which lists the
// record in the main window, connects to the requester, offers the file and sends it.
#include <cstddef>
#include <string>

#include "service/session/SessionNeeds.h"
#include "transfer/protocol/ConnectionThreads.h"

namespace tdv::core {
class HistorySink;
}

namespace tdv::transfer {

class LocalIdentity;
class PushedUpload;
class TransferList;
class UploadServer;
class TransferRecord;

struct PushRequestCollaborators {
    LocalIdentity& identity;   // this client's session user id
    core::HistorySink& history;
    TransferList& list;
    PushedUpload& pushed;      // the engine's pushed-upload dialogue
    UploadServer& uploads;     // the send loop
};

class PushRequests final : public service::PushRequestHandler {
public:
    explicit PushRequests(const PushRequestCollaborators& with) : c_(with) {}
    // Wakes the pushed uploads still sending and waits for their threads.
    ~PushRequests() override { threads_.endAll(); }

    // A description the record rejects goes to the history log; one from this client
    // itself is dropped; every other one starts pushUploadThread.
    void handlePushRequests(int count, std::string records) override;

    std::size_t running() { return threads_.running(); }
    // The end of the program: the pushed uploads' threads end (ConnectionThreads::endAtExit).
    void endAtExit() { threads_.endAtExit(ConnectionThreadsExitWaitMs); }

private:
    void pushUploadThread(TransferRecord& song);  // held by the thread

    PushRequestCollaborators c_;
    ConnectionThreads threads_;
};

}  // namespace tdv::transfer
