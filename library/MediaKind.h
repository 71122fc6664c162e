#pragma once
// Media kinds and the file-type rules: which names are media files, which types an
// all-files folder keeps back, the save-as filter and the risky-download warning.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tdv::library {

// The one-letter type sent to the service.
enum class MediaKind : char { M = 'M', A = 'A', V = 'V', I = 'I' };
inline char kindLetter(MediaKind k) { return static_cast<char>(k); }

// Non-MP3 media files smaller than this are not shared by the media scan.
inline constexpr std::uint64_t MinMediaSize = 102400;

// The gating flags, in the order of the settings' MediaFlags: MP3s, Sounds, Video, Images.
using MediaFlagSet = std::array<bool, 4>;

struct MediaGroup {
    const char* name;                 // used by MediaFileFilter
    MediaKind kind;
    int flagIndex;                    // index into MediaFlagSet; -1: always on
    std::vector<const char*> extensions;  // with the dot
};
const std::vector<MediaGroup>& MediaExtensionTable();
const std::vector<const char*>& RiskyExtensionTable();  // without the dot

// The name part of a path: the text after its last '/'.
std::string_view baseName(std::string_view path);

// Media kind of a file name (or full path) under the given flags.
std::optional<MediaKind> ClassifyMedia(std::string_view fileName, const MediaFlagSet& flags);

// True when a file must not be shared from an all-files folder.
bool IsExcludedType(std::string_view fileName, const std::vector<std::string>& excludedTypes);

// The filter text of the save-as dialog for a file name.
std::string MediaFileFilter(std::string_view fileName);

// True when a download of this name asks the user first: the text after its last dot is
// one of RiskyExtensionTable's (any case).
bool IsRiskyDownload(std::string_view fileName);
std::string RiskyDownloadText(const std::string& fileName);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace tdv::library
