#pragma once
// The transfer list's ended rows (finished, failed, cancelled), kept in a small file of
// the program folder so that they are listed again at the next start, until the user
// removes them. At most MaxEndedTransfers rows: the oldest go first.
//
// One line per row, oldest first, fields separated by tabs: name, folder, peer, size,
// end ("C" completed, "F" failed, "X" cancelled), end time (seconds since the epoch),
// direction ("D" download, "U" upload), status text; escaped as the other lists of the
// program folder. The file is replaced atomically on every change.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/UiInterfaces.h"

namespace tdv::transfer {

inline constexpr const char* EndedTransfersFileName = "tdvEnded.txt";
inline constexpr std::size_t MaxEndedTransfers = 500;
// Above what MaxEndedTransfers rows take with every text at its bound.
inline constexpr std::uint64_t MaxEndedFileBytes = 24 * 1024 * 1024;

// The text of the file for these rows, and back. A line that does not parse is left
// out; of the rest, the last MaxEndedTransfers are kept.
std::string endedTransfersText(const std::vector<core::EndedTransferRow>& rows);
std::vector<core::EndedTransferRow> parseEndedTransfers(const std::string& text);

class EndedTransfers {
public:
    // Reads the file; a missing, unreadable or oversized one lists nothing.
    explicit EndedTransfers(std::string file);
    EndedTransfers(const EndedTransfers&) = delete;
    EndedTransfers& operator=(const EndedTransfers&) = delete;

    std::vector<core::EndedTransferRow> list() const;  // oldest first
    // Each change is saved at once.
    void add(const core::EndedTransferRow& row);
    void remove(const core::EndedTransferRow& row);  // the first equal one
    void clear();

    // False when the last save failed (the list in memory is still right).
    bool saved() const;

private:
    void saveLocked();

    const std::string file_;
    mutable std::mutex mutex_;
    std::vector<core::EndedTransferRow> rows_;
    bool saved_ = true;
};

}  // namespace tdv::transfer
