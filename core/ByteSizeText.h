#pragma once
// Sizes and speeds as people read them, the same on the web site, in the transfer list,
// the progress window and the prompts: "812 bytes", "4.0 KB", "2048.0 MB" (1024 to the
// step, one decimal); from 10 GB on the sizes are given in GB.
#include <cstdint>
#include <optional>
#include <string>

namespace tdv::core {

std::string byteSizeText(std::uint64_t bytes);
std::string byteRateText(std::uint64_t bytesPerSecond);  // byteSizeText and "/s"

// A plain decimal count of bytes ("2147483648"); nullopt for anything else.
std::optional<std::uint64_t> decimalBytes(const std::string& text);

}  // namespace tdv::core
