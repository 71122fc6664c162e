/*
 * Runs the lifetime of the Napster connection, its turns under the lock, and the aging of cached
 * results. A background thread wakes each period, takes a turn and lets the cache age, or drops
 * the connection when the cache is empty. Nested turns share one time limit, set by the outermost.
 * Shutdown first stops that thread and the searches, and drops the connection last.
 */
#include "napster/Napster.h"

namespace tdv::napster {

Napster::Napster(NapsterCollaborators c) : c_(std::move(c)), discovery_(c_.clock, c_.deployment) {
    aging_ = std::thread([this] { agingThread(); });
}

Napster::~Napster() {
    {
        std::lock_guard<std::mutex> g(startMutex_);
        stopping_.store(true);
    }
    c_.clock.notify();
    // Joined before this thread takes its own Hold: the aging thread may need the lock to finish
    // its pass.
    if (aging_.joinable()) aging_.join();
    // Searches see the stop between their steps; what they wait on meanwhile is bounded.
    while (!searches_.waitForAll(1000)) c_.clock.notify();
    const Hold hold(*this);
    dropConnection();
}

Napster::Hold::Hold(const Napster& napster) : napster_(napster) {
    napster_.lock_.lock();
    // A nested Hold leaves the end alone, so nesting cannot stretch the turn.
    if (napster_.holdDepth_++ == 0) napster_.holdEnd_ = napster_.c_.clock.tickCount() + MaxNapsterHoldMs;
}

Napster::Hold::~Hold() {
    --napster_.holdDepth_;
    napster_.lock_.unlock();
}

std::uint64_t Napster::holdLeftMs() const {
    if (holdDepth_ == 0) return UINT64_MAX;
    const std::uint64_t now = c_.clock.tickCount();
    // A turn begun at tick 1000 ends at 61000; at 61500 this gives 0 instead of wrapping around.
    return now < holdEnd_ ? holdEnd_ - now : 0;
}

bool Napster::pause(std::uint64_t ms) {
    if (c_.clock.waitFor([this] { return stopping_.load(); }, ms)) return false;
    return !c_.clock.stopRequested();
}

void Napster::agingThread() {
    while (pause(AgingPeriodMs)) {
        const Hold hold(*this);
        agingPass();
    }
}

void Napster::agingPass() {
    if (cache_.empty())
        dropConnection();
    else
        cache_.age();
}

void Napster::cacheResult(NapResult result) { cache_.insert(std::move(result)); }

std::optional<NapResult> Napster::takeCachedResult(const ResultWanted& wanted) { return cache_.take(wanted); }

Napster::ConnectionState Napster::connectionState() const {
    platform::LockGuard hold(lock_);
    return {serverSocket_.valid(), serverAddress_, serverPort_, loginPayload_};
}

std::vector<NapResult> Napster::cachedResults() const {
    platform::LockGuard hold(lock_);
    return {cache_.entries().begin(), cache_.entries().end()};
}

ServerSource Napster::serverSource() const {
    platform::LockGuard hold(lock_);
    return discovery_.source();
}

std::size_t Napster::queuedServers() const { return discovery_.queue().count(); }

}  // namespace tdv::napster
