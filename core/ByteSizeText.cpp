/*
 * Formats byte counts with a unit picked by size and parses bare digit strings into counts;
 * formatted text such as "4.0 KB" does not parse back.
 */
#include "core/ByteSizeText.h"

#include <cstdio>

namespace tdv::core {

std::string byteSizeText(std::uint64_t bytes) {
    constexpr double KB = 1024.0, MB = KB * 1024, GB = MB * 1024;
    const double n = static_cast<double>(bytes);
    char text[64];
    if (bytes == 1) return "1 byte";
    // The unit is chosen before rounding, so 1048575 bytes gives "1024.0 KB", not "1.0 MB".
    if (bytes < 1024) std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (n < MB) std::snprintf(text, sizeof text, "%.1f KB", n / KB);
    // Up to 10 GB the site's "2048.0 MB" form, which keeps a file's size readable to the MB.
    else if (n < 10 * GB) std::snprintf(text, sizeof text, "%.1f MB", n / MB);
    else std::snprintf(text, sizeof text, "%.1f GB", n / GB);
    return text;
}

std::string byteRateText(std::uint64_t bytesPerSecond) { return byteSizeText(bytesPerSecond) + "/s"; }

std::optional<std::uint64_t> decimalBytes(const std::string& text) {
    // The largest, 9999999999999999999, is below 2^64, so the loop needs no overflow check;
    // leading zeros count towards the 19.
    if (text.empty() || text.size() > 19) return std::nullopt;  // 19 digits always fit
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace tdv::core
