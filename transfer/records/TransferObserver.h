#pragma once
// What a window learns about a transfer: seventeen operations, in this slot order. Each
// receives the record first; a text is valid only during the call. They run on the
// transfer's thread (or the cancelling one) with the record's lock held, so an
// observer returns quickly and never waits for another thread; it may read the record's
// fields but raises no events on it.
#include <string>

namespace tdv::transfer {

class TransferRecord;

class TransferObserver {
public:
    virtual ~TransferObserver() = default;

    virtual void transferStarted(TransferRecord& song) = 0;                            // 0
    virtual void transferRetrying(TransferRecord& song) = 0;                           // 1
    virtual void connectFailed(TransferRecord& song) = 0;                              // 2, terminal
    virtual void statusText(TransferRecord& song, const std::string& text) = 0;        // 3
    virtual void handshakeFailed(TransferRecord& song) = 0;                            // 4, terminal
    virtual void unusedSlot5(TransferRecord&) {}                                       // 5, never raised
    virtual void rateText(TransferRecord& song, const std::string& text) = 0;          // 6
    virtual void timeLeftText(TransferRecord& song, const std::string& text) = 0;      // 7
    virtual void completed(TransferRecord& song, const std::string& text) = 0;         // 8, terminal
    virtual void cancelled(TransferRecord& song) = 0;                                  // 9, terminal
    virtual void sizeText(TransferRecord&, const std::string&) {}                      // 10, never raised
    virtual void progressText(TransferRecord& song, const std::string& text) = 0;      // 11
    virtual void interrupted(TransferRecord& song, const std::string& text) = 0;       // 12, terminal
    virtual void percentText(TransferRecord& song, const std::string& text) = 0;       // 13
    virtual void fileNameText(TransferRecord& song, const std::string& text) = 0;      // 14
    virtual void fileError(TransferRecord& song, const std::string& path) = 0;         // 15, terminal
    virtual void peerNameText(TransferRecord& song, const std::string& text) = 0;      // 16
};

}  // namespace tdv::transfer
