// The retry thread: every RetryPeriodMs, a new search for each download that failed to
// start, and a new start for those a user still offers.
#include "napster/NapsterDownloads.h"

#include "napster/SearchWord.h"
#include "transfer/records/TransferRef.h"

namespace tdv::napster {

bool NapsterDownloads::pause(std::uint64_t ms) {
    if (c_.clock.waitFor([this] { return stopping_.load(); }, ms)) return false;
    return !c_.clock.stopRequested();
}

void NapsterDownloads::retryThread() {
    bool forceNew = false;
    while (pause(RetryPeriodMs)) forceNew = retryPass(forceNew);
}

bool NapsterDownloads::retryPass(bool forceNew) {
    std::lock_guard<std::mutex> list(retryMutex_);
    if (c_.values.isLoggedOut()) return false;
    // A cancelled record leaves quietly: its canceller raised the event.
    for (auto it = retryList_.begin(); it != retryList_.end();)
        it = (*it)->isActive() ? std::next(it) : leaveRetryList(it);
    if (retryList_.empty()) return false;

    const Napster::Hold hold(c_.napster);
    // Each search below makes its own attempt; this one only brings a new server in time.
    c_.napster.ensureConnected(forceNew);
    bool anySettled = false;  // a search started the record again or gave it up
    // Records the pass has no time left for wait for the next one, their retries untouched.
    for (auto it = retryList_.begin(); it != retryList_.end() && !stopping() && c_.napster.holdLeftMs() > 0;) {
        transfer::TransferRecord* song = it->get();
        bool leaves;
        if (song->retriesLeft.fetch_sub(1) <= 0) {
            song->connectFailed();
            leaves = true;
        } else {
            leaves = reSearch(*song);
            anySettled = anySettled || leaves;
        }
        it = leaves ? leaveRetryList(it) : std::next(it);
    }
    return !anySettled;
}

std::list<transfer::TransferRef>::iterator NapsterDownloads::leaveRetryList(std::list<transfer::TransferRef>::iterator it) {
    return retryList_.erase(it);
}

bool NapsterDownloads::reSearch(transfer::TransferRecord& song) {
    song.transferRetrying();
    const auto word = searchWordOf(song.fileName);
    if (!word) {
        song.connectFailed();
        return true;
    }
    if (!song.isActive()) return true;

    NapSearch search;
    search.term = *word;
    search.maxResults = ReSearchMaxResults;
    // A record whose numbers are none takes no result; its start ends it.
    const auto sizes = wantedOf(song);
    const ResultWanted wanted = resultWantedBy(song, sizes.value_or(Wanted{}));
    std::vector<NapResult> found;
    if (c_.napster.ensureConnected(false)) c_.napster.runSearch(search, &found);
    bool cached = false;
    for (NapResult& result : found) {
        if (!sizes || !matchesWanted(result, wanted)) continue;
        c_.napster.cacheResult(std::move(result));
        cached = true;
    }
    song.transferStarted();
    if (!cached) return false;
    startDownload(song);
    return true;
}

}  // namespace tdv::napster
