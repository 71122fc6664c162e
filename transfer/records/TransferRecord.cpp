/*
 * Builds transfer records from the different sources, counts their references and passes their
 * events to the observers. Events that leave the transfer running go through raise, those that end
 * it through raiseTerminal. Both test ended_ and call the observers under the same lock, which is
 * what lets a single terminal event win and silences all later ones.
 */
#include "transfer/records/TransferRecord.h"

#include "transfer/records/TransferRef.h"

#include <cstring>

#include "transfer/records/TransferDescription.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/records/TransferObserver.h"

namespace tdv::transfer {

namespace {

// Changed only by the constructor and destructor; atomic because records may be created and
// deleted on different threads.
std::atomic<std::int64_t> liveRecords{0};

// Too few fields throw, while surplus ones are ignored, as splitDescription stops at count.
std::vector<std::string> fieldsOf(const char* text, std::size_t count) {
    auto fields = splitDescription(std::string_view(text, std::strlen(text)), count);
    if (fields.size() < count) throw RecordError(BadFileFormatError);
    return fields;
}

}  // namespace

TransferRecord::TransferRecord() { liveRecords.fetch_add(1); }
TransferRecord::~TransferRecord() { liveRecords.fetch_sub(1); }

std::int64_t TransferRecord::liveCount() { return liveRecords.load(); }

TransferRef TransferRecord::fromTicketEntry(std::int32_t kind, const char* text) {
    if (!text) throw RecordError(NoBuffError);
    std::vector<std::string> f;
    // A record for a logged-out peer skips the parsing, so its text may hold anything but must
    // still not be null. The parsing comes before the allocation, so a bad description throws with
    // no record to clean up.
    if (kind != KindPeerLoggedOut) f = fieldsOf(text, TicketEntryFields);
    auto* song = new TransferRecord;
    song->kind = kind;
    song->initialStatus = StatusWaiting;
    if (!f.empty()) {
        song->remoteDir = f[0];
        song->fileName = f[1];
        song->host = f[2];
        song->port = f[3];
        song->sizeText = f[4];
        song->ticketExtra = f[5];
        song->peerUserId_ = f[6];
        song->freq = f[7];
        song->bitrate = f[8];
    }
    // The count starts at 1, and Adopt takes that reference over. The public constructor would add
    // a second one, and the record would never be deleted.
    return TransferRef(song, TransferRef::Adopt{});
}

TransferRef TransferRecord::fromPushRequest(const char* text) {
    if (!text) throw RecordError(NoBuffError);
    const auto f = fieldsOf(text, PushRequestFields);
    auto* song = new TransferRecord;
    song->remoteDir = f[0];
    song->fileName = f[1];
    song->host = f[2];
    song->port = f[3];
    song->sizeText = f[4];
    song->peerUserId_ = f[5];
    song->initialStatus = StatusReadyToSend;
    song->kind = KindRelayed;
    song->isUpload = true;
    return TransferRef(song, TransferRef::Adopt{});
}

TransferRef TransferRecord::forIncomingRequest(const std::string& path, std::int64_t size) {
    auto* song = new TransferRecord;
    // The whole path goes into fileName; remoteDir stays empty.
    song->fileName = path;
    song->sizeText = std::to_string(size);
    song->kind = KindDirect;
    song->isUpload = true;
    return TransferRef(song, TransferRef::Adopt{});
}

TransferRef TransferRecord::forNapster() {
    auto* song = new TransferRecord;
    song->initialStatus = StatusWaiting;
    return TransferRef(song, TransferRef::Adopt{});
}

std::string TransferRecord::peerUserId() const {
    platform::LockGuard g(lock_);
    return peerUserId_;
}

void TransferRecord::setPeerUserId(const std::string& id) {
    platform::LockGuard g(lock_);
    peerUserId_ = id;
}

std::string TransferRecord::peerName() const {
    platform::LockGuard g(lock_);
    return peerName_;
}

void TransferRecord::addRef() { refCount_.fetch_add(1); }

// fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
// caller must not touch the record afterwards.
void TransferRecord::release() {
    // Exactly one holder sees the count reach 0; a release too many must not delete twice.
    if (refCount_.fetch_sub(1) == 1) delete this;
}

// The pointer is not owned: the observer must stay alive for as long as the record can raise
// events. An observer must not call this from inside an event, as push_back may invalidate the
// loop that is calling it.
void TransferRecord::addObserver(TransferObserver* observer) {
    platform::LockGuard g(lock_);
    observers_.push_back(observer);
}

bool TransferRecord::ended() const {
    platform::LockGuard g(lock_);
    return ended_;
}

// Holding the lock across the test and the calls keeps a terminal event on another thread from
// coming in between. The lock is recursive, so an observer can call locking getters such as
// peerName meanwhile.
template <typename Call>
void TransferRecord::raise(Call call) {
    platform::LockGuard g(lock_);
    if (ended_) return;
    for (TransferObserver* o : observers_) call(*o);
}

template <typename Call>
bool TransferRecord::raiseTerminal(Call call) {
    {
        platform::LockGuard g(lock_);
        if (ended_) return false;
        // Set before the calls, so an event raised while the observers run is already dropped.
        ended_ = true;
        for (TransferObserver* o : observers_) call(*o);
    }
    return true;
}

void TransferRecord::cancel() {
    // Cleared before the event and whatever its outcome, so code that polls isActive sees the stop
    // even if another terminal event has won.
    active.store(false);
    raiseTerminal([this](TransferObserver& o) { o.cancelled(*this); });
}

void TransferRecord::transferStarted() {
    raise([this](TransferObserver& o) { o.transferStarted(*this); });
}

void TransferRecord::transferRetrying() {
    raise([this](TransferObserver& o) { o.transferRetrying(*this); });
}

void TransferRecord::statusText(const std::string& text) {
    raise([&](TransferObserver& o) { o.statusText(*this, text); });
}

void TransferRecord::rateText(const std::string& text) {
    raise([&](TransferObserver& o) { o.rateText(*this, text); });
}

void TransferRecord::timeLeftText(const std::string& text) {
    raise([&](TransferObserver& o) { o.timeLeftText(*this, text); });
}

void TransferRecord::progressText(const std::string& text) {
    raise([&](TransferObserver& o) { o.progressText(*this, text); });
}

void TransferRecord::percentText(const std::string& text) {
    raise([&](TransferObserver& o) { o.percentText(*this, text); });
}

void TransferRecord::fileNameText(const std::string& text) {
    raise([&](TransferObserver& o) { o.fileNameText(*this, text); });
}

void TransferRecord::peerNameText(const std::string& text) {
    // raise takes the lock again, which its recursion allows. Holding it here already keeps the
    // stored name and the announced one in step. The name is stored even after the end, when raise
    // tells nobody.
    platform::LockGuard g(lock_);
    peerName_ = text;
    raise([&](TransferObserver& o) { o.peerNameText(*this, text); });
}

bool TransferRecord::connectFailed() {
    return raiseTerminal([this](TransferObserver& o) { o.connectFailed(*this); });
}

bool TransferRecord::handshakeFailed() {
    return raiseTerminal([this](TransferObserver& o) { o.handshakeFailed(*this); });
}

bool TransferRecord::completed(const std::string& text) {
    return raiseTerminal([&](TransferObserver& o) { o.completed(*this, text); });
}

bool TransferRecord::interrupted(const std::string& text) {
    return raiseTerminal([&](TransferObserver& o) { o.interrupted(*this, text); });
}

bool TransferRecord::fileError(const std::string& path) {
    return raiseTerminal([&](TransferObserver& o) { o.fileError(*this, path); });
}

bool TransferRecord::endWithoutEvent() {
    // The empty call still sets ended_, which is the whole effect; the result is false if another
    // terminal event came first.
    return raiseTerminal([](TransferObserver&) {});
}

}  // namespace tdv::transfer
