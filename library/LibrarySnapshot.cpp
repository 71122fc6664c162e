/*
 * Copies a share cache's records into two hash tables, one for folders and one for MP3s, and
 * answers lookups from those tables alone. The constructor counts the keys before it inserts them,
 * because the tables never grow. A lookup must hash with the same extra value as the insert did,
 * or it misses.
 */
#include "library/LibrarySnapshot.h"

#include <bit>
#include <functional>

namespace tdv::library {

namespace {

// Room for twice the keys, a power of two: short probe runs.
std::size_t tableSize(std::size_t keys) { return keys == 0 ? 0 : std::bit_ceil(keys * 2); }

}  // namespace

std::uint64_t LibrarySnapshot::keyOf(std::string_view text, std::int64_t extra) {
    std::uint64_t h = std::hash<std::string_view>()(text) ^ (static_cast<std::uint64_t>(extra) * 0x9E3779B97F4A7C15ull);
    // The slot index is taken from the low bits, so the high ones are folded into them.
    h ^= h >> 31;
    return h == 0 ? 1 : h;  // 0 marks an empty slot
}

void LibrarySnapshot::insert(std::vector<Slot>& table, std::uint64_t key, std::int32_t value) {
    const std::size_t mask = table.size() - 1;
    // The probe ends because at least half the slots stay empty: 3 keys get 8 slots, and a probe
    // at slot 7 goes on at 0.
    for (std::size_t i = key & mask;; i = (i + 1) & mask) {
        if (table[i].key == key) return;  // the first one stays
        if (table[i].key == 0) {
            table[i] = {key, value};
            return;
        }
    }
}

const LibrarySnapshot::Slot* LibrarySnapshot::find(const std::vector<Slot>& table, std::uint64_t key) {
    // With no slots the mask below would wrap round to all ones and index past the end.
    if (table.empty()) return nullptr;
    const std::size_t mask = table.size() - 1;
    for (std::size_t i = key & mask;; i = (i + 1) & mask) {
        if (table[i].key == key) return &table[i];
        if (table[i].key == 0) return nullptr;
    }
}

LibrarySnapshot::LibrarySnapshot(const ShareCache& cache) : LibrarySnapshot(std::span(cache.paths)) {}

LibrarySnapshot::LibrarySnapshot(std::span<const std::unique_ptr<ShareCache::Path>> paths) {
    std::size_t folders = 0, mp3s = 0;
    for (const auto& p : paths) {
        if (!p) continue;
        ++folders;
        mp3s += p->mp3s.size();
    }
    folders_.resize(tableSize(folders));
    mp3s_.resize(tableSize(mp3s));
    for (const auto& p : paths) {
        if (!p) continue;
        insert(folders_, keyOf(p->folder, -1), p->folderTime);
        for (const auto& m : p->mp3s) insert(mp3s_, keyOf(m->fileName, m->fileSize), 0);
    }
}

std::optional<std::int32_t> LibrarySnapshot::folderTime(std::string_view folder) const {
    const Slot* s = find(folders_, keyOf(folder, -1));
    return s ? std::optional<std::int32_t>(s->value) : std::nullopt;
}

bool LibrarySnapshot::listsMp3(std::string_view fileName, std::int32_t fileSize) const {
    return find(mp3s_, keyOf(fileName, fileSize)) != nullptr;
}

}  // namespace tdv::library
