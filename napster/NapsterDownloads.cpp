// The Napster download thread: the request to the server and its acknowledgement.
#include "napster/NapsterDownloads.h"

#include "napster/SessionAccount.h"
#include "napster/TextNumbers.h"
#include "transfer/records/TransferRecord.h"

#include <memory>

namespace tdv::napster {

namespace {

// At least one and at most ten digits, leading zeros included; a sign, a blank or a decimal point
// is refused.
bool isDecimal(const std::string& text) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

NapsterDownloads::NapsterDownloads(NapsterDownloadCollaborators c)
    : c_(std::move(c)), push_(c_.clock, c_.pushListener) {
    // Started in the body, when the members the thread works with have been constructed.
    retry_ = std::thread([this] { retryThread(); });
}

// The order matters. The retry thread goes first because it can start downloads, then the
// downloads end, and only then the push listener they may be waiting on. The list is emptied last,
// since a download that fails on its way out still queues its record there.
NapsterDownloads::~NapsterDownloads() {
    stopping_.store(true);
    c_.clock.notify();
    if (retry_.joinable()) retry_.join();
    threads_.endAll();
    push_.stop();
    std::lock_guard<std::mutex> g(retryMutex_);
    while (!retryList_.empty()) leaveRetryList(retryList_.begin());
}

std::optional<NapsterDownloads::Wanted> NapsterDownloads::wantedOf(const transfer::TransferRecord& song) {
    if (!isDecimal(song.sizeText) || !isDecimal(song.resumeOffset)) return std::nullopt;
    const Wanted wanted{textToInt(song.sizeText), textToInt(song.resumeOffset)};
    // An offset equal to the size is accepted: for size 100, offset 100 passes and 101 is refused.
    if (wanted.offset > wanted.size) return std::nullopt;
    return wanted;
}

void NapsterDownloads::startDownload(transfer::TransferRecord& song) {
    // The ticket's numbers go to the user and the receive loop as they are.
    if (const auto wanted = wantedOf(song))
        startThread(song, *wanted);
    else
        song.connectFailed();
}

void NapsterDownloads::startThread(transfer::TransferRecord& song, Wanted wanted) {
    // The thread holds the record however its body ends, run or dropped at exit.
    threads_.start([this, hold = transfer::TransferRef(song), wanted] { downloadThread(*hold, wanted); });
}

// An acknowledged port other than 0 means the user can be reached directly; port 0 means the user
// has to push the file. A missing acknowledgement skips both and puts the record in the retry
// list.
void NapsterDownloads::downloadThread(transfer::TransferRecord& song, Wanted wanted) {
    std::string ownNick;
    const auto ack = askServer(song, wanted, ownNick);
    const bool received =
        ack && (ack->port != 0 ? directDownload(song, *ack, ownNick, wanted) : pushDownload(song, *ack, wanted));
    if (!received) queueNapsterRetry(song);
}

ResultWanted NapsterDownloads::resultWantedBy(const transfer::TransferRecord& song, Wanted wanted) {
    return {song.napsterMd5, wanted.size, song.fileName};
}

std::optional<DownloadAck> NapsterDownloads::askServer(transfer::TransferRecord& song, Wanted wanted,
                                                       std::string& ownNick) {
    // One turn spans the request and its answer, because all answers arrive on the one shared
    // connection and another reader could consume this acknowledgement.
    const Napster::Hold hold(c_.napster);
    const auto result = c_.napster.takeCachedResult(resultWantedBy(song, wanted));
    if (!result) return std::nullopt;
    if (!c_.napster.sendNapMessage(NapMsgDownloadRequest, nickAndQuotedName(result->nick, result->fileName))) {
        c_.napster.dropConnection();
        return std::nullopt;
    }
    const StillActive active = [&song] { return song.isActive(); };
    std::string payload;
    int type = c_.napster.readNapMessage(payload, active);
    // A read that brought nothing gets one more try. If the record is no longer active, the second
    // read ends early as well.
    if (type == NapReadNothing) type = c_.napster.readNapMessage(payload, active);
    if (type != NapMsgDownloadAck) return std::nullopt;
    // Read before the turn ends, so that the nick belongs to the session that made the request.
    // The lock is recursive, which lets connectionState take it again here.
    ownNick = nickOfLoginPayload(c_.napster.connectionState().loginPayload);
    return parseDownloadAck(payload);
}

void NapsterDownloads::queueNapsterRetry(transfer::TransferRecord& song) {
    transfer::TransferRef held(song);
    std::lock_guard<std::mutex> g(retryMutex_);
    retryList_.push_back(std::move(held));
}

bool NapsterDownloads::isWaitingForRetry(const transfer::TransferRecord& song) const {
    std::lock_guard<std::mutex> g(retryMutex_);
    // Records are compared by address, so another record for the same file does not count.
    for (const transfer::TransferRef& s : retryList_)
        if (s.get() == &song) return true;
    return false;
}

std::size_t NapsterDownloads::retryWaiting() const {
    std::lock_guard<std::mutex> g(retryMutex_);
    return retryList_.size();
}

}  // namespace tdv::napster
