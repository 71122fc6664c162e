#pragma once
// The main window's list as the flows' tests see it: each row gets a recording observer
// of its own and holds its record until the list goes.
#include "RecordingObserver.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/records/TransferRef.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tdv::test {

class RecordingTransferList : public transfer::TransferList {
public:
    // onRow: told of each row as it is added.
    explicit RecordingTransferList(std::function<void(const transfer::TransferRecord&)> onRow = {})
        : onRow_(std::move(onRow)) {}

    bool mainWindowExists() override { return windowExists.load(); }
    void addTransferRow(transfer::TransferRecord& record) override {
        auto observer = std::make_unique<RecordingObserver>();
        record.addObserver(observer.get());
        std::lock_guard<std::mutex> g(mutex_);
        rows_.push_back({transfer::TransferRef(record), std::move(observer)});
        if (onRow_) onRow_(record);
    }
    transfer::TransferRef findListedTransfer(const std::string&, const std::string&, std::int64_t) override {
        return {};
    }
    bool hasListedTransfers() override { return rowCount() > 0; }

    std::size_t rowCount() {
        std::lock_guard<std::mutex> g(mutex_);
        return rows_.size();
    }
    transfer::TransferRecord* song(std::size_t i) {
        std::lock_guard<std::mutex> g(mutex_);
        return rows_.at(i).song.get();
    }
    RecordingObserver& observer(std::size_t i) {
        std::lock_guard<std::mutex> g(mutex_);
        return *rows_.at(i).observer;
    }

    std::atomic<bool> windowExists{true};

private:
    struct Row {
        transfer::TransferRef song;
        std::unique_ptr<RecordingObserver> observer;
    };
    std::function<void(const transfer::TransferRecord&)> onRow_;
    std::mutex mutex_;
    std::vector<Row> rows_;
};

}  // namespace tdv::test
