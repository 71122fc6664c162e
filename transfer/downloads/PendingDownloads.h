#pragma once
// The pending download queue: records the ticket handler has settled, in arrival order,
// until the dispatcher takes them. An auto-reset event wakes the dispatcher for each
// record appended; the lock is held only to add or remove, never while waiting.
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Sync.h"

namespace tdv::transfer {

class TransferRecord;

class PendingDownloads {
public:
    explicit PendingDownloads(platform::Clock& clock);
    ~PendingDownloads();  // gives back the references of the records still queued
    PendingDownloads(const PendingDownloads&) = delete;
    PendingDownloads& operator=(const PendingDownloads&) = delete;

    // Takes over the caller's reference. After close() the record is released at once.
    void append(TransferRecord* record);
    // The first record with its reference, waiting without limit while the queue is
    // empty; null once closed or when the clock's stop is requested.
    TransferRecord* takeNext();
    // Wakes the taker for good.
    void close();
    std::size_t size();

private:
    platform::Event arrived_;
    std::mutex mutex_;
    std::deque<TransferRecord*> queue_;
    bool closed_ = false;
};

}  // namespace tdv::transfer
