#pragma once
// How the transfer list reads a record's events: each one changes a column of the
// record's row (with the row's image: the hourglass while a transfer waits to start,
// else its direction's arrow), and a terminal event ends the row with a history line.
// The main window's list and the list kept without windows both read them this way.
#include "core/TransferEnd.h"
#include "transfer/records/TransferObserver.h"

#include <optional>
#include <string>

namespace tdv::transfer {

enum TransferColumn {
    ColumnFileName = 0,
    ColumnSize = 1,
    ColumnPercent = 2,
    ColumnRate = 3,
    ColumnTimeLeft = 4,
    ColumnStatus = 5,
    ColumnPeer = 6,
};

// Texts of the list.
inline constexpr const char* RetryingText = "Retrying";
inline constexpr const char* UnableToConnectText = "Unable to connect";
inline constexpr const char* CancelledText = "Cancelled - %s";
inline constexpr const char* FailedText = "Failed";
inline constexpr const char* CouldNotOpenText = "Could not open %s";
inline constexpr const char* SecsToConnectText = "%d secs to connect";
inline constexpr const char* TimedOutText = "Timed out";

using RowEnd = core::TransferEnd;

struct RowChange {
    int column = ColumnStatus;
    std::string text;
    bool hourglass = false;
    std::optional<std::string> endWith;  // a terminal event: the row ends with this text
    RowEnd end = RowEnd::Failed;         // with endWith: how it ended
};

// The history line of a row that ends: the text, " - ", the file name, "\r\n".
std::string rowEndLine(const std::string& endText, const std::string& fileName);

// A listed relayed download that has not ended: it waits for its peer to push the file,
// unless a pushed connection has claimed it already (the list keeps that mark).
bool awaitsPushedFile(const TransferRecord& song);

class TransferRowObserver : public TransferObserver {
public:
    void transferStarted(TransferRecord& song) final;
    void transferRetrying(TransferRecord& song) final;
    void connectFailed(TransferRecord& song) final;
    void statusText(TransferRecord& song, const std::string& text) final;
    void handshakeFailed(TransferRecord& song) final;
    void rateText(TransferRecord& song, const std::string& text) final;
    void timeLeftText(TransferRecord& song, const std::string& text) final;
    void completed(TransferRecord& song, const std::string& text) final;
    void cancelled(TransferRecord& song) final;
    void sizeText(TransferRecord& song, const std::string& text) final;
    void progressText(TransferRecord&, const std::string&) final {}
    void interrupted(TransferRecord& song, const std::string& text) final;
    void percentText(TransferRecord& song, const std::string& text) final;
    void fileNameText(TransferRecord&, const std::string&) final {}
    void fileError(TransferRecord& song, const std::string& path) final;
    void peerNameText(TransferRecord& song, const std::string& text) final;

protected:
    // Runs where the event is raised, with the record's lock held: returns quickly and
    // waits for no other thread.
    virtual void rowChanged(TransferRecord& song, RowChange change) = 0;

private:
    void setColumn(TransferRecord& song, int column, const std::string& text, bool hourglass = false);
    void endRow(TransferRecord& song, const std::string& status, const std::string& history,
                RowEnd end = RowEnd::Failed);
};

}  // namespace tdv::transfer
