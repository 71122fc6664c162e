#pragma once
// A media scan's listings and MP3 reads, made beforehand by a few threads that each take
// whole folders of the tree, so that the system calls for different folders and files
// overlap. The scan itself then runs as before on its own thread, in its own order, and
// takes from here what is still valid: a listing when its folder is the same folder with
// the same times, an MP3's result when the file is listed with the same size and times
// (the change time moves with any write, and nothing sets it back).
// Anything else it reads itself.
#include "library/MediaKind.h"
#include "library/Mp3Info.h"
#include "platform/Files.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tdv::library {

// A file's two times as a listing gave them.
struct FileTimes {
    std::int64_t modified = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileTimes&) const = default;
};
inline FileTimes timesOf(const platform::DirEntry& e) { return {e.modified, e.changedNs}; }

// A folder listed as the media scan lists it: only media files are asked for their size.
std::optional<std::vector<platform::DirEntry>> listMediaFolder(const std::string& folder, const MediaFlagSet& flags);

class ScanReadAhead {
public:
    // What the reading threads ask, from several threads at once: answers must come from
    // state nothing changes while run() runs.
    struct Questions {
        // True when the scan will not enter the folder (its time given).
        std::function<bool(const std::string& folder, std::int32_t time)> skipsFolder;
        // True when the scan may take what it knows of the MP3 instead of reading it.
        std::function<bool(const std::string& folder, const std::string& fileName, std::uint64_t size)> knowsMp3;
    };

    // Lists the folders under `root` that the scan would enter (media files with their
    // sizes, as the scan lists them) and reads the MP3s it would read, on up to `threads`
    // threads; nothing starts when the root itself is skipped. Returns once all of them
    // have ended; what they could not finish is left for the scan.
    void run(const std::string& root, const MediaFlagSet& flags, const Questions& ask, unsigned threads);

    // The folder's listing, when `now` (the scan's own look at the folder) shows the same
    // folder with the same times as when it was listed; nullopt otherwise. Taken once.
    std::optional<std::vector<platform::DirEntry>> takeListing(const std::string& folder,
                                                               const platform::FileStatus& now);
    // The MP3's result, when the file is listed now with the size and times it was read
    // at; nullopt otherwise (the caller reads it). The text the read would have written
    // to stderr is written now, in the scan's order. Taken once.
    std::optional<bool> takeMp3(const std::string& path, std::uint64_t size, FileTimes times, Mp3Info& info);

    // The threads a rebuild reads with: a few, whatever the machine.
    static unsigned defaultThreads();

    struct Listing {
        platform::FileStatus folder;  // as looked at just before it was listed
        std::vector<platform::DirEntry> entries;
    };
    struct Mp3Read {
        std::uint64_t size = 0;
        FileTimes times;
        bool accepted = false;
        const char* refusalText = nullptr;
        Mp3Info info;
    };
    // What one reading thread found, merged into the maps after it ended.
    struct Found {
        std::vector<std::pair<std::string, Listing>> listings;
        std::vector<std::pair<std::string, Mp3Read>> mp3s;
    };

private:
    std::unordered_map<std::string, Listing> listings_;  // by folder, as the scan names it
    std::unordered_map<std::string, Mp3Read> mp3s_;      // by full path
};

}  // namespace tdv::library
