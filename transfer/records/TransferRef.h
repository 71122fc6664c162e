#pragma once
// The owning handle of a transfer record. A record lives for as long as any handle to it
// lives: the queue that holds it, the thread that runs it, the connection that serves it,
// the list row and every update on its way to the window. A handle is copied to share
// the record and moved to pass it on; nothing else counts references.
#include <cstddef>
#include <utility>

#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

class TransferRef {
public:
    TransferRef() = default;
    // A further holder of a record someone already holds.
    explicit TransferRef(TransferRecord& record) : record_(&record) { record_->addRef(); }
    TransferRef(const TransferRef& other) : record_(other.record_) {
        if (record_) record_->addRef();
    }
    TransferRef(TransferRef&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    TransferRef& operator=(TransferRef other) noexcept {
        std::swap(record_, other.record_);
        return *this;
    }
    ~TransferRef() { reset(); }

    void reset() {
        // Exchanged first: the record may go, and this handle must not point at it then.
        if (TransferRecord* old = std::exchange(record_, nullptr)) old->release();
    }

    TransferRecord* get() const { return record_; }
    TransferRecord& operator*() const { return *record_; }
    TransferRecord* operator->() const { return record_; }
    explicit operator bool() const { return record_ != nullptr; }

    friend bool operator==(const TransferRef& a, const TransferRef& b) { return a.record_ == b.record_; }
    friend bool operator==(const TransferRef& a, const TransferRecord* b) { return a.record_ == b; }

private:
    friend class TransferRecord;
    struct Adopt {};
    // Takes over the reference a new record starts with.
    TransferRef(TransferRecord* fresh, Adopt) : record_(fresh) {}

    TransferRecord* record_ = nullptr;
};

}  // namespace tdv::transfer
