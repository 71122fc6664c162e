/*
 * Hands records from appending threads to a taker, each with the reference that came with it. The
 * mutex guards the queue and the closed flag, while the event only says that it is worth looking
 * again.
 */
#include "transfer/PendingDownloads.h"

#include "transfer/mp3dSong.h"

namespace tdv::transfer {

PendingDownloads::PendingDownloads(platform::Clock& clock) : arrived_(clock, false) {}

PendingDownloads::~PendingDownloads() {
    for (mp3dSong* record : queue_) record->release();
}

void PendingDownloads::append(mp3dSong* record) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!closed_) {
            queue_.push_back(record);
            // Null marks the reference as handed over; otherwise it is released below, outside the
            // lock.
            record = nullptr;
        }
    }
    if (record) {
        record->release();
        return;
    }
    arrived_.set();
}

mp3dSong* PendingDownloads::takeNext() {
    // The queue is checked before each wait, so two appends that merge into one signal lose
    // nothing: the second record is found without waiting.
    for (;;) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            // Tested before the queue, so records still queued at closing are left to the
            // destructor.
            if (closed_) return nullptr;
            if (!queue_.empty()) {
                mp3dSong* record = queue_.front();
                queue_.pop_front();
                return record;
            }
        }
        if (!arrived_.wait()) return nullptr;  // the clock's stop
    }
}

void PendingDownloads::close() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        closed_ = true;
    }
    arrived_.set();
}

std::size_t PendingDownloads::size() {
    std::lock_guard<std::mutex> g(mutex_);
    return queue_.size();
}

}  // namespace tdv::transfer
