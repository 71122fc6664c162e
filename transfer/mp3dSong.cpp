/*
 * Builds transfer records, counts their references and delivers their events. The factories fill a
 * new record from a split description or plain values and return it with a count of 1. Event
 * methods go through raise or raiseTerminal, which share lock_, ended_ and the observer list. A
 * terminal call gives back the creator's reference, so a thread that goes on using the record
 * needs a reference of its own.
 */
#include "transfer/mp3dSong.h"

#include <cstring>

#include "transfer/TransferDescription.h"
#include "transfer/TransferTexts.h"
#include "transfer/mp3dSongObserver.h"

namespace tdv::transfer {

namespace {

std::atomic<std::int64_t> liveRecords{0};

// text must not be null, since strlen reads it; both callers check first. They index the result
// directly, so a description with too few fields throws here.
std::vector<std::string> fieldsOf(const char* text, std::size_t count) {
    auto fields = splitDescription(std::string_view(text, std::strlen(text)), count);
    if (fields.size() < count) throw RecordError(BadFileFormatError);
    return fields;
}

}  // namespace

mp3dSong::mp3dSong() { liveRecords.fetch_add(1); }
mp3dSong::~mp3dSong() { liveRecords.fetch_sub(1); }

std::int64_t mp3dSong::liveCount() { return liveRecords.load(); }

mp3dSong* mp3dSong::fromTicketEntry(std::int32_t kind, const char* text) {
    if (!text) throw RecordError(NoBuffError);
    std::vector<std::string> f;
    // The text of a logged-out peer's entry is not split and its fields stay empty, though a null
    // text still throws. Splitting comes before new, so a bad format leaks no record.
    if (kind != KindPeerLoggedOut) f = fieldsOf(text, TicketEntryFields);
    auto* song = new mp3dSong;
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
    return song;
}

mp3dSong* mp3dSong::fromPushRequest(const char* text) {
    if (!text) throw RecordError(NoBuffError);
    const auto f = fieldsOf(text, PushRequestFields);
    auto* song = new mp3dSong;
    song->remoteDir = f[0];
    song->fileName = f[1];
    song->host = f[2];
    song->port = f[3];
    song->sizeText = f[4];
    song->peerUserId_ = f[5];
    song->initialStatus = StatusReadyToSend;
    song->kind = KindRelayed;
    song->isUpload = true;
    return song;
}

// The whole path goes into fileName, while remoteDir and initialStatus stay empty. A size of 5000
// is kept as the text "5000".
mp3dSong* mp3dSong::forIncomingRequest(const std::string& path, std::int64_t size) {
    auto* song = new mp3dSong;
    song->fileName = path;
    song->sizeText = std::to_string(size);
    song->kind = KindDirect;
    song->isUpload = true;
    return song;
}

mp3dSong* mp3dSong::forNapster() {
    auto* song = new mp3dSong;
    song->initialStatus = StatusWaiting;
    return song;
}

std::string mp3dSong::peerUserId() const {
    platform::LockGuard g(lock_);
    return peerUserId_;
}

void mp3dSong::setPeerUserId(const std::string& id) {
    platform::LockGuard g(lock_);
    peerUserId_ = id;
}

std::string mp3dSong::peerName() const {
    platform::LockGuard g(lock_);
    return peerName_;
}

void mp3dSong::addRef() { refCount_.fetch_add(1); }

void mp3dSong::release() {
    // Exactly one holder sees the count reach 0; a release too many must not delete twice.
    if (refCount_.fetch_sub(1) == 1) delete this;
}

void mp3dSong::addObserver(mp3dSongObserver* observer) {
    platform::LockGuard g(lock_);
    observers_.push_back(observer);
}

bool mp3dSong::ended() const {
    platform::LockGuard g(lock_);
    return ended_;
}

// The lock is held across all the calls, so another thread's terminal event cannot slip in between
// two observers.
template <typename Call>
void mp3dSong::raise(Call call) {
    platform::LockGuard g(lock_);
    if (ended_) return;
    for (mp3dSongObserver* o : observers_) call(*o);
}

// ended_ is set before the observers run, so an event raised from inside a callback, which the
// recursive lock lets in, finds the transfer already ended.
template <typename Call>
bool mp3dSong::raiseTerminal(Call call) {
    {
        // This scope must close before release: the guard unlocks lock_, a member of the record
        // that release may delete.
        platform::LockGuard g(lock_);
        if (ended_) return false;
        ended_ = true;
        for (mp3dSongObserver* o : observers_) call(*o);
    }
    release();  // may delete the record: nothing of it is touched after this
    return true;
}

// active is cleared even when another terminal event came first. If the creator and one connection
// hold the record, the count goes from 2 to 1 here, and the connection's detach then deletes it.
void mp3dSong::cancel() {
    active.store(false);
    raiseTerminal([this](mp3dSongObserver& o) { o.cancelled(*this); });
}

void mp3dSong::transferStarted() {
    raise([this](mp3dSongObserver& o) { o.transferStarted(*this); });
}

void mp3dSong::transferRetrying() {
    raise([this](mp3dSongObserver& o) { o.transferRetrying(*this); });
}

void mp3dSong::statusText(const std::string& text) {
    raise([&](mp3dSongObserver& o) { o.statusText(*this, text); });
}

void mp3dSong::rateText(const std::string& text) {
    raise([&](mp3dSongObserver& o) { o.rateText(*this, text); });
}

void mp3dSong::timeLeftText(const std::string& text) {
    raise([&](mp3dSongObserver& o) { o.timeLeftText(*this, text); });
}

void mp3dSong::progressText(const std::string& text) {
    raise([&](mp3dSongObserver& o) { o.progressText(*this, text); });
}

void mp3dSong::percentText(const std::string& text) {
    raise([&](mp3dSongObserver& o) { o.percentText(*this, text); });
}

void mp3dSong::fileNameText(const std::string& text) {
    raise([&](mp3dSongObserver& o) { o.fileNameText(*this, text); });
}

void mp3dSong::peerNameText(const std::string& text) {
    // Held over both the store and the raise, so names set by two threads are announced in the
    // order they are stored. raise locks again, which works only because the lock is recursive.
    // The name is stored even after the transfer has ended.
    platform::LockGuard g(lock_);
    peerName_ = text;
    raise([&](mp3dSongObserver& o) { o.peerNameText(*this, text); });
}

bool mp3dSong::connectFailed() {
    return raiseTerminal([this](mp3dSongObserver& o) { o.connectFailed(*this); });
}

bool mp3dSong::handshakeFailed() {
    return raiseTerminal([this](mp3dSongObserver& o) { o.handshakeFailed(*this); });
}

bool mp3dSong::completed(const std::string& text) {
    return raiseTerminal([&](mp3dSongObserver& o) { o.completed(*this, text); });
}

bool mp3dSong::interrupted(const std::string& text) {
    return raiseTerminal([&](mp3dSongObserver& o) { o.interrupted(*this, text); });
}

bool mp3dSong::fileError(const std::string& path) {
    return raiseTerminal([&](mp3dSongObserver& o) { o.fileError(*this, path); });
}

bool mp3dSong::endWithoutEvent() {
    return raiseTerminal([](mp3dSongObserver&) {});
}

}  // namespace tdv::transfer
