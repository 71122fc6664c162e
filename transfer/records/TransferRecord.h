#pragma once
// The transfer record: one per download or upload, shared between the transfer's thread,
// the windows and the dialogs that show it, each holding it by a TransferRef (the record
// lives until the last handle goes). Numbers from outside are
// kept as decimal text. The string fields are written before the record is shared and
// only read afterwards, except peerName and peerUserId, which live behind the lock.
//
// Events: each raising operation calls every observer in registration order under the
// record's lock. A transfer ends with exactly one terminal event (connectFailed,
// handshakeFailed, completed, cancelled, interrupted, fileError): the first one raised
// wins, and every event raised after it (a completion racing a cancel, a late status)
// reaches nobody.
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Sync.h"

namespace tdv::transfer {

class TransferObserver;
class TransferRef;

// How a transfer is reached.
enum TransferKind : std::int32_t {
    KindDirect = 0,         // this client connects to the peer
    KindRelayed = 1,        // the connection comes the other way through the service
    KindPeerLoggedOut = 3,  // the peer holding the file has logged out
    KindNapster = 4,
};

// The failures of the text constructors: "no buff", "bad file format".
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TransferRecord {
public:
    // Each returns the only handle of a new record (see TransferRef.h). text is a
    // NUL-terminated transfer description; null means there is none ("no buff").
    static TransferRef fromTicketEntry(std::int32_t kind, const char* text);
    static TransferRef fromPushRequest(const char* text);
    static TransferRef forIncomingRequest(const std::string& path, std::int64_t size);
    static TransferRef forNapster();

    TransferRecord(const TransferRecord&) = delete;
    TransferRecord& operator=(const TransferRecord&) = delete;

    std::string remoteDir;
    std::string fileName;
    std::string host;
    std::string port;
    std::string sizeText;
    std::string ticketExtra;
    std::string freq;
    std::string bitrate;
    std::string initialStatus;
    std::string resumeOffset = "0";
    std::string localDir;
    std::string napsterMd5;
    std::string napsterExtra;
    std::atomic<std::int32_t> retriesLeft{0};
    std::atomic<bool> active{true};
    bool isUpload = false;
    std::int32_t kind = KindDirect;
    std::atomic<std::int32_t> connectCountdown{60};

    std::string peerUserId() const;
    void setPeerUserId(const std::string& id);
    std::string peerName() const;

    std::int32_t refCount() const { return refCount_.load(); }  // the handles that hold it
    static std::int64_t liveCount();  // records not yet deleted, program-wide

    void addObserver(TransferObserver* observer);
    // The stop request: clears active, raises cancelled.
    void cancel();
    bool isActive() const { return active.load(); }
    bool ended() const;  // a terminal event has been raised

    void transferStarted();
    void transferRetrying();
    void statusText(const std::string& text);
    void rateText(const std::string& text);
    void timeLeftText(const std::string& text);
    void progressText(const std::string& text);
    void percentText(const std::string& text);
    void fileNameText(const std::string& text);
    void peerNameText(const std::string& text);  // stores peerName first
    // Terminal: true when this call was the transfer's terminal event.
    bool connectFailed();
    bool handshakeFailed();
    bool completed(const std::string& text);
    bool interrupted(const std::string& text);
    bool fileError(const std::string& path);
    // A transfer with nothing to report at its end (an upload of a path that turned out
    // not to be shared): counts as its terminal event without telling the observers, so
    // nothing later is reported for it, whether or not a cancel came first.
    bool endWithoutEvent();

private:
    friend class TransferRef;
    void addRef();
    void release();  // the last one deletes the record

    TransferRecord();
    ~TransferRecord();

    template <typename Call>
    void raise(Call call);
    template <typename Call>
    bool raiseTerminal(Call call);

    std::string peerUserId_;
    std::string peerName_;
    std::atomic<std::int32_t> refCount_{1};
    mutable platform::RecursiveLock lock_;
    std::vector<TransferObserver*> observers_;
    bool ended_ = false;  // under lock_
};

}  // namespace tdv::transfer
