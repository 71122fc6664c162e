#pragma once
// The pending download queue: records the ticket handler has settled, in arrival order,
// until the dispatcher takes them. An auto-reset event wakes the dispatcher for each
// record appended; the lock is held only to add or remove, never while waiting.
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Sync.h"
#include "transfer/records/TransferRef.h"

namespace tdv::transfer {

class PendingDownloads {
public:
    explicit PendingDownloads(platform::Clock& clock);
    PendingDownloads(const PendingDownloads&) = delete;
    PendingDownloads& operator=(const PendingDownloads&) = delete;

    // After close() the record is dropped at once.
    void append(TransferRef record);
    // The first record, waiting without limit while the queue is empty; an empty handle
    // once closed or when the clock's stop is requested.
    TransferRef takeNext();
    // Wakes the taker for good.
    void close();
    std::size_t size();

private:
    platform::Event arrived_;
    std::mutex mutex_;
    std::deque<TransferRef> queue_;
    bool closed_ = false;
};

}  // namespace tdv::transfer
