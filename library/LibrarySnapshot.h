#pragma once
// What the share library held when a scan began, for the threads that read ahead of the
// scan while the scan changes the records: the time of each folder's first record and
// the MP3s by name and size. Both are kept as 64-bit hashes in flat tables, so the copy
// costs a few bytes a file and two allocations; a hash shared by two keys only makes a
// reading thread read or skip what the scan then handles itself.
#include "library/ShareCache.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tdv::library {

class LibrarySnapshot {
public:
    LibrarySnapshot() = default;
    explicit LibrarySnapshot(const ShareCache& cache);
    // The records themselves, null where one was removed.
    explicit LibrarySnapshot(std::span<const std::unique_ptr<ShareCache::Path>> paths);

    // The time of the folder's first record; nullopt when it has none.
    std::optional<std::int32_t> folderTime(std::string_view folder) const;
    // True when a record lists an MP3 of this name and size.
    bool listsMp3(std::string_view fileName, std::int32_t fileSize) const;

private:
    struct Slot {
        std::uint64_t key = 0;  // 0: empty
        std::int32_t value = 0;
    };
    static std::uint64_t keyOf(std::string_view text, std::int64_t extra);
    static void insert(std::vector<Slot>& table, std::uint64_t key, std::int32_t value);
    static const Slot* find(const std::vector<Slot>& table, std::uint64_t key);

    std::vector<Slot> folders_;
    std::vector<Slot> mp3s_;
};

}  // namespace tdv::library
