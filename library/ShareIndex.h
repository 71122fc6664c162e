#pragma once
// The loaded share library's records with the lookups a rebuild makes, kept in step
// with every change: records by folder, folder subtrees, files by name within their
// record, and files by the duplicate key (name and size). Each lookup costs what it
// finds, not the size of the library, so a rebuild grows with the tree.
#include "library/ShareCache.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tdv::library {

class ShareIndex {
public:
    using Path = ShareCache::Path;
    using MP3 = ShareCache::MP3;
    using Media = ShareCache::Media;

    explicit ShareIndex(ShareCache cache = {});
    ShareIndex(const ShareIndex&) = delete;
    ShareIndex& operator=(const ShareIndex&) = delete;

    // The records in their order, without the removed ones.
    ShareCache& cache();
    // True once any record or file was added, removed or given another size (which goes
    // with new tag values) since the index was made.
    bool changed() const { return changed_; }

    // The first record (in order) of exactly this folder; null when none.
    Path* first(std::string_view folder) const;
    // A new record at the end of the order. `fromOneListing`: its files will come from
    // one listing of its folder, so their names are all different and nobody looks one
    // up by name; no name lookup is kept for them (findMp3 walks the list instead).
    Path* append(std::string folder, std::int32_t folderTime, bool fromOneListing = false);
    void remove(Path* record);

    // The records at or under `folder` (as isAtOrUnder decides), in order.
    std::vector<Path*> atOrUnder(std::string_view folder) const;
    void removeAtOrUnder(std::string_view folder);
    // Every record of a folder that `folder` is at or under: the folder and those above it.
    std::vector<Path*> atOrAbove(std::string_view folder) const;
    // Removes the records below `folder` whose first name after it is not in `names`
    // (sorted in byte order, as a listing is).
    void removeBelowExcept(std::string_view folder, const std::vector<std::string>& names);

    // Files of a record, by exact name.
    MP3* findMp3(Path& record, std::string_view fileName);
    Media* findMedia(Path& record, std::string_view fileName);
    void addMp3(Path& record, std::unique_ptr<MP3> file);
    void addMedia(Path& record, std::unique_ptr<Media> file);
    void removeMp3(Path& record, MP3* file);
    void removeMedia(Path& record, Media* file);
    // A file's size is part of its duplicate key: change it only here.
    void setMp3Size(Path& record, MP3& file, std::int32_t fileSize);
    void setMediaSize(Path& record, Media& file, std::int32_t fileSize);

    // True when `counts` holds for a record that lists a file of this name and size.
    bool anyMp3Holder(std::string_view fileName, std::int32_t fileSize, const std::function<bool(Path&)>& counts);
    bool anyMediaHolder(std::string_view fileName, std::int32_t fileSize, const std::function<bool(Path&)>& counts);

private:
    // Byte order with '/' below every other byte, so a folder and everything under it
    // are neighbours: exactly the keys from F to F + '\0' (excluded).
    struct FolderOrder {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    // Keys view the names and folders of the records they index, which never change while
    // indexed, so a key costs no allocation of its own.
    struct NameAndSize {
        std::string_view name;
        std::int32_t size;
        bool operator==(const NameAndSize&) const = default;
    };
    struct NameInRecord {
        const Path* record;
        std::string_view name;
        bool operator==(const NameInRecord&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const NameAndSize& k) const;
        std::size_t operator()(const NameInRecord& k) const;
    };
    // The items under one key, in the order they were indexed: nearly always one, kept
    // in place; the rest, rare, in a list of their own.
    template <class T>
    class Holders {
    public:
        explicit Holders(const T& first) : first_(first) {}
        const T& front() const { return first_; }
        void push_back(const T& item) { more_.push_back(item); }
        // False when the last one is gone.
        bool erase(const T& item);
        template <class F>
        bool any(F&& f) const {
            if (f(first_)) return true;
            for (const T& item : more_)
                if (f(item)) return true;
            return false;
        }

    private:
        T first_;
        std::vector<T> more_;
    };
    // A file listed under its name and size: the record that lists it, and the file, whose
    // name the key views.
    template <class Entry>
    struct Holder {
        Path* record;
        Entry* file;
        bool operator==(const Holder&) const = default;
    };
    template <class Map, class Key, class T>
    static void list(Map& map, const Key& key, const T& item);
    // Removes one occurrence of `item` under `key`, and the key once empty. A key views
    // its first item's text, so when that one goes, `keyOf` gives the key for the next.
    template <class Map, class Key, class T, class KeyOf>
    static void unlist(Map& map, const Key& key, const T& item, KeyOf&& keyOf);

    // One kind of file list: its place in a record and its two lookups. The lookups'
    // nodes come from the index's arena.
    template <class Entry>
    struct FileKeys {
        FileKeys(std::vector<std::unique_ptr<Entry>> Path::*list, std::pmr::memory_resource* arena)
            : list(list), holders(arena), byName(arena) {}
        std::vector<std::unique_ptr<Entry>> Path::*list;
        std::pmr::unordered_map<NameAndSize, Holders<Holder<Entry>>, KeyHash> holders;
        std::pmr::unordered_map<NameInRecord, Holders<Entry*>, KeyHash> byName;
    };

    void index(Path* record);
    void unindex(Path* record);
    // The file lookups are built at the first file operation: a rebuild of an unchanged
    // tree reports whole records and never needs them.
    void indexFiles();
    template <class Entry>
    void indexFile(FileKeys<Entry>& keys, Path& record, Entry& file);
    template <class Entry>
    void unlistHolder(FileKeys<Entry>& keys, Path& record, Entry& file);
    template <class Entry>
    void unindexFile(FileKeys<Entry>& keys, Path& record, Entry& file);
    template <class Entry>
    Entry* findFile(FileKeys<Entry>& keys, Path& record, std::string_view fileName);
    template <class Entry>
    void addFile(FileKeys<Entry>& keys, Path& record, std::unique_ptr<Entry> file);
    template <class Entry>
    void removeFile(FileKeys<Entry>& keys, Path& record, Entry* file);
    template <class Entry>
    void setFileSize(FileKeys<Entry>& keys, Path& record, Entry& file, std::int32_t fileSize);
    template <class Entry>
    bool anyHolder(FileKeys<Entry>& keys, std::string_view fileName, std::int32_t fileSize,
                   const std::function<bool(Path&)>& counts);

    ShareCache cache_;        // paths: null where a record was removed, until compacted
    std::size_t removed_ = 0;
    bool changed_ = false;
    // Where the lookups' nodes live: a few large blocks, given back at once when the index
    // goes instead of a free per node (what a node frees stays there until then).
    std::pmr::monotonic_buffer_resource arena_;
    std::pmr::unordered_map<std::string_view, Holders<Path*>> byFolder_{&arena_};  // each in order
    std::pmr::multimap<std::string_view, Path*, FolderOrder> tree_{&arena_};
    bool filesIndexed_ = false;
    // The last answer of first(): a scan asks for one folder's record once per file.
    mutable std::string_view lastFolder_;
    mutable Path* lastFirst_ = nullptr;
    FileKeys<MP3> mp3s_{&Path::mp3s, &arena_};
    FileKeys<Media> media_{&Path::media, &arena_};
};

}  // namespace tdv::library
