/*
 * Keeps a bounded list of ended transfers in memory and mirrors it to a text file, one line of
 * eight fields per transfer. The constructor loads the file; each change to the rows then rewrites
 * it under the same lock that guards them. Writer and parser must agree on the field order: name,
 * folder, peer, size, end letter, end time, direction, status. The newest rows stand last, so
 * trimming takes from the front.
 */
#include "transfer/records/EndedTransfers.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/Files.h"
#include "transfer/records/StoredFields.h"

namespace tdv::transfer {

namespace {

using core::EndedTransferRow;
using core::TransferEnd;

constexpr std::size_t RowFields = 8;

char endLetter(TransferEnd end) {
    switch (end) {
    case TransferEnd::Completed: return 'C';
    case TransferEnd::Cancelled: return 'X';
    case TransferEnd::Failed: break;
    }
    return 'F';
}

std::optional<TransferEnd> endOf(std::string_view field) {
    if (field == "C") return TransferEnd::Completed;
    if (field == "F") return TransferEnd::Failed;
    if (field == "X") return TransferEnd::Cancelled;
    return std::nullopt;
}

// Stored numbers are unsigned; one above INT64_MAX would not fit the signed end time, so it makes
// the line invalid.
std::optional<std::int64_t> endTimeOf(std::string_view field) {
    const auto value = storedNumber(field);
    if (!value || *value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// A line counts only as a whole: a wrong field count, an unreadable field, an unknown letter or an
// empty name rejects it.
std::optional<EndedTransferRow> parseLine(std::string_view line) {
    const auto fields = storedFields(line, RowFields);
    if (!fields || fields->size() != RowFields) return std::nullopt;
    const auto& f = *fields;
    auto name = unescapedWithin(f[0], MaxStoredPathLength), folder = unescapedWithin(f[1], MaxStoredPathLength),
         peer = unescapedWithin(f[2], MaxStoredTextLength), status = unescapedWithin(f[7], MaxStoredPathLength);
    const auto size = storedNumber(f[3]);
    const auto end = endOf(f[4]);
    const auto endTime = endTimeOf(f[5]);
    const bool download = f[6] == "D";
    if (!name || !folder || !peer || !status || !size || !end || !endTime || (!download && f[6] != "U") ||
        name->empty())
        return std::nullopt;
    return EndedTransferRow{std::move(*name), std::move(*folder), std::move(*peer), std::move(*status), *size, *end,
                            *endTime, !download};
}

}  // namespace

// The end time is written unsigned, so a negative one is stored as 0: -5 becomes 0 rather than a
// huge number that the parser would reject.
std::string endedTransfersText(const std::vector<EndedTransferRow>& rows) {
    std::string text;
    for (const EndedTransferRow& r : rows)
        StoredLine()
            .text(r.name)
            .text(r.folder)
            .text(r.peer)
            .number(r.size)
            .raw(std::string(1, endLetter(r.end)))
            .number(static_cast<std::uint64_t>(std::max<std::int64_t>(r.endTime, 0)))
            .raw(r.upload ? "U" : "D")
            .text(r.status)
            .appendTo(text);
    return text;
}

std::vector<EndedTransferRow> parseEndedTransfers(const std::string& text) {
    std::vector<EndedTransferRow> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still read; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        // A line that does not parse is skipped, and the rows around it are kept.
        if (auto row = parseLine(std::string_view(text).substr(start, end - start))) rows.push_back(std::move(*row));
        start = end + 1;
    }
    // With 3 rows too many, the first 3 go, which are the oldest.
    if (rows.size() > MaxEndedTransfers)
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(MaxEndedTransfers));
    return rows;
}

EndedTransfers::EndedTransfers(std::string file) : file_(std::move(file)) {
    platform::removeAtomicWriteLeftovers(file_);  // what a crash left of a save
    if (const auto text = platform::readRegularFile(file_, MaxEndedFileBytes)) rows_ = parseEndedTransfers(*text);
}

std::vector<EndedTransferRow> EndedTransfers::list() const {
    std::lock_guard<std::mutex> g(mutex_);
    return rows_;
}

void EndedTransfers::add(const EndedTransferRow& row) {
    std::lock_guard<std::mutex> g(mutex_);
    rows_.push_back(row);
    if (rows_.size() > MaxEndedTransfers) rows_.erase(rows_.begin());
    saveLocked();
}

void EndedTransfers::remove(const EndedTransferRow& row) {
    std::lock_guard<std::mutex> g(mutex_);
    // Rows are matched by value, so of several equal rows only the first is removed. A row no
    // longer in the list changes nothing and saves nothing.
    const auto it = std::find(rows_.begin(), rows_.end(), row);
    if (it == rows_.end()) return;
    rows_.erase(it);
    saveLocked();
}

void EndedTransfers::clear() {
    std::lock_guard<std::mutex> g(mutex_);
    rows_.clear();
    saveLocked();
}

bool EndedTransfers::saved() const {
    std::lock_guard<std::mutex> g(mutex_);
    return saved_;
}

// Only the list's own changes save, on the one thread that makes them; a save under the
// lock keeps the file in the order of the changes.
void EndedTransfers::saveLocked() {
    // An empty list is stored as no file at all. A removal that fails because there was no file
    // still counts as saved, hence the second test.
    saved_ = rows_.empty() ? (platform::removeFile(file_) || !platform::fileExists(file_))
                           : platform::writeFileAtomic(file_, endedTransfersText(rows_));
}

}  // namespace tdv::transfer
