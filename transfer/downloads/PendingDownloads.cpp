#include "transfer/downloads/PendingDownloads.h"

#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

PendingDownloads::PendingDownloads(platform::Clock& clock) : arrived_(clock, false) {}

PendingDownloads::~PendingDownloads() {
    for (TransferRecord* record : queue_) record->release();
}

void PendingDownloads::append(TransferRecord* record) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!closed_) {
            queue_.push_back(record);
            record = nullptr;
        }
    }
    if (record) {
        record->release();
        return;
    }
    arrived_.set();
}

TransferRecord* PendingDownloads::takeNext() {
    for (;;) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (closed_) return nullptr;
            if (!queue_.empty()) {
                TransferRecord* record = queue_.front();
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
