/*
 * Turns byte counts and rates into the texts shown for a transfer; the functions share no state
 * and each returns a new string.
 */
#include "transfer/records/TransferTexts.h"

#include <cstdio>

namespace tdv::transfer {

namespace {

double kilobytes(std::int64_t bytes) { return static_cast<double>(bytes) / 1024.0; }

}  // namespace

std::string withText(std::string_view format, std::string_view text) {
    std::string result(format);
    const auto at = result.find("%s");
    // Only the first %s is replaced and the inserted text is not searched again, so a name that
    // itself contains %s stays intact.
    if (at != std::string::npos) result.replace(at, 2, text);
    return result;
}

std::string formatRate(std::int64_t bytesPerSecond) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", kilobytes(bytesPerSecond));
    return buf;
}

std::string formatTimeLeft(std::int64_t total, std::int64_t done, std::int64_t bytesPerSecond) {
    // A rate of zero or below gives "0 sec" instead of a division by zero.
    const std::int64_t seconds = bytesPerSecond > 0 ? (total - done) / bytesPerSecond : 0;
    const auto hours = static_cast<long long>(seconds / 3600);
    const std::int64_t rest = seconds % 3600;
    const auto minutes = static_cast<long long>(rest / 60);
    const auto secs = static_cast<long long>(rest % 60);
    char buf[64];
    // Seconds are dropped from six minutes up: 359 seconds gives "5 min 59 sec", 360 gives "6 min"
    // and 3700 gives "1 hr 1 min".
    if (hours > 0)
        std::snprintf(buf, sizeof buf, "%lld hr %lld min", hours, minutes);
    else if (minutes > 5)
        std::snprintf(buf, sizeof buf, "%lld min", minutes);
    else if (minutes > 0)
        std::snprintf(buf, sizeof buf, "%lld min %lld sec", minutes, secs);
    else
        std::snprintf(buf, sizeof buf, "%lld sec", secs);
    return buf;
}

// Adding half the total before dividing rounds to nearest: 1 of 8 gives (100 + 4) / 8 = 13.
std::string formatPercent(std::int64_t done, std::int64_t total) {
    // An empty file is all done; it never reaches a sample, but the division must not fail.
    const std::int64_t percent = total > 0 ? (done * 100 + total / 2) / total : 100;
    return std::to_string(percent);
}

std::string formatProgress(std::int64_t doneBytes, std::int64_t totalBytes, std::int64_t bytesPerSecond) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.0fK of %.0fK (at %.0fK/sec)", kilobytes(doneBytes), kilobytes(totalBytes),
                  kilobytes(bytesPerSecond));
    return buf;
}

}  // namespace tdv::transfer
