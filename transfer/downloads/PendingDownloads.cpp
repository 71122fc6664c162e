#include "transfer/downloads/PendingDownloads.h"

#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

PendingDownloads::PendingDownloads(platform::Clock& clock) : arrived_(clock, false) {}

void PendingDownloads::append(TransferRef record) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (closed_) return;  // the record goes outside the lock
        queue_.push_back(std::move(record));
    }
    arrived_.set();
}

TransferRef PendingDownloads::takeNext() {
    for (;;) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (closed_) return {};
            if (!queue_.empty()) {
                TransferRef record = std::move(queue_.front());
                queue_.pop_front();
                return record;
            }
        }
        if (!arrived_.wait()) return {};  // the clock's stop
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
