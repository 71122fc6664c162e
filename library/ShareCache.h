#pragma once
// The share library: what the media scan learned, per folder, kept between runs in
// "tdvCache.dat" so that unchanged folder trees are reported without reading them.
#include "library/MediaKind.h"
#include "library/Mp3Info.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tdv::library {

inline constexpr const char* ShareCacheClassName = "ShareCache";
inline constexpr std::uint16_t ShareCacheSchema = 1;
inline constexpr const char* ShareCacheFileName = "tdvCache.dat";
// The reader takes at most this many bytes for one text field.
inline constexpr std::size_t MaxCacheTextLength = 255;

class ShareCache {
public:
    // Its tag values as the reader gave them (title, artist, album, comment, year,
    // frequency, bitrate, genre), so they are reported as they stand, without a copy.
    struct MP3 : Mp3Info {
        std::string fileName;
        std::int32_t fileSize = 0;
    };
    struct Media {
        std::string fileName;
        MediaKind kind = MediaKind::A;
        std::int32_t fileSize = 0;
    };
    struct Path {
        std::string folder;
        std::int32_t folderTime = 0;
        std::vector<std::unique_ptr<MP3>> mp3s;
        std::vector<std::unique_ptr<Media>> media;
        // Not stored: created or reported by the rebuild running now.
        bool live = false;
        // Not stored: for a record read from the file, whether its folder is still there
        // with the recorded time (asked once, when the duplicate check first needs it).
        std::optional<bool> unchangedOnDisk;
        // Not stored: its place in `paths` while the library is loaded.
        std::size_t slot = 0;
        // Not stored: made by the scan running now, so it holds only files of the one
        // listing of its folder, whose names are all different.
        bool madeByThisScan = false;
    };

    std::vector<std::unique_ptr<Path>> paths;

    // The whole file: header and body.
    std::string serialize() const;
    // nullopt when the 16 header bytes are not exactly ours (the file is foreign). A body
    // that ends early or is damaged gives the folder records completed before that point.
    // `asWritten`, when given, tells whether serialize() would give these very bytes back.
    static std::optional<ShareCache> deserialize(std::string_view bytes, bool* asWritten = nullptr);
};

// True when a text survives a round trip through a text field: at most 255 bytes and
// no CR or LF inside.
bool storableCacheText(std::string_view text);

}  // namespace tdv::library
