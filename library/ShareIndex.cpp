/*
 * Owns the library's records and answers lookups on them through two folder maps, one hashed for
 * exact folders and one sorted for subtrees, and two hashed maps per kind of file. Map keys are
 * views into the records' own strings, so an entry has to leave the maps before its record or file
 * is destroyed. A removed record leaves a null at its slot, which keeps the other slots valid
 * until cache() closes the gaps. No lock is taken here, and even the const first() writes its
 * remembered answer, so callers must serialize their calls.
 */
#include "library/ShareIndex.h"

#include "library/LibraryPaths.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace tdv::library {

namespace {

// Goes through unsigned char so that bytes from 0x80 up rank above ASCII; the + 1 leaves 0 to '/'
// alone, and even '\0' gets 1.
int rank(char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; }

}  // namespace

template <class T>
bool ShareIndex::Holders<T>::erase(const T& item) {
    if (first_ == item) {
        // first_ keeps its old value here, so the caller has to drop the whole key on false.
        if (more_.empty()) return false;
        // The next oldest item moves up, so front() stays the earliest one indexed.
        first_ = more_.front();
        more_.erase(more_.begin());
        return true;
    }
    auto it = std::find(more_.begin(), more_.end(), item);
    if (it != more_.end()) more_.erase(it);
    return true;
}

template <class Map, class Key, class T>
void ShareIndex::list(Map& map, const Key& key, const T& item) {
    auto [it, added] = map.try_emplace(key, item);
    if (!added) it->second.push_back(item);
}

template <class Map, class Key, class T, class KeyOf>
void ShareIndex::unlist(Map& map, const Key& key, const T& item, KeyOf&& keyOf) {
    auto it = map.find(key);
    if (it == map.end()) return;
    const bool wasFirst = it->second.front() == item;
    if (!it->second.erase(item)) {
        map.erase(it);
        return;
    }
    if (!wasFirst) return;
    // The key still views the text of the item that left, which may be freed next. Map keys are
    // const in place, so the node is taken out, given an equal key viewing the next item's text,
    // and put back.
    auto node = map.extract(it);
    node.key() = keyOf(node.mapped().front());
    map.insert(std::move(node));
}

bool ShareIndex::FolderOrder::operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    // Folders under one parent share a long beginning: skip it eight bytes at a time.
    std::size_t i = 0;
    while (i + 8 <= n && std::memcmp(a.data() + i, b.data() + i, 8) == 0) i += 8;
    // With '/' lowest, "C:/a/b" comes before "C:/a b". In plain byte order the space (32) sorts
    // before '/' (47), and "C:/a b" would split "C:/a" from its subtree.
    for (; i < n; ++i)
        if (a[i] != b[i]) return rank(a[i]) < rank(b[i]);
    return a.size() < b.size();
}

std::size_t ShareIndex::KeyHash::operator()(const NameAndSize& k) const {
    // The size passes through uint32_t so that a negative one is not sign-extended before the
    // multiplication.
    return std::hash<std::string_view>()(k.name) ^ (static_cast<std::size_t>(static_cast<std::uint32_t>(k.size)) * 0x9E3779B97F4A7C15ull);
}

std::size_t ShareIndex::KeyHash::operator()(const NameInRecord& k) const {
    // The record's address is part of the key, so the same file name in two records gives two
    // separate entries.
    return std::hash<std::string_view>()(k.name) ^ std::hash<const void*>()(k.record);
}

// Expects no null record in the cache it is given. The file lookups stay unbuilt and changed()
// stays false.
ShareIndex::ShareIndex(ShareCache cache) : cache_(std::move(cache)) {
    byFolder_.reserve(cache_.paths.size());
    for (std::size_t i = 0; i < cache_.paths.size(); ++i) {
        cache_.paths[i]->slot = i;
        index(cache_.paths[i].get());
    }
}

ShareCache& ShareIndex::cache() {
    if (removed_ > 0) {
        auto& paths = cache_.paths;
        paths.erase(std::remove_if(paths.begin(), paths.end(), [](const auto& p) { return !p; }), paths.end());
        // remove() finds a record by its slot, so slots must match positions again: after slot 1
        // of 0, 1, 2 is removed, the last record becomes slot 1.
        for (std::size_t i = 0; i < paths.size(); ++i) paths[i]->slot = i;
        removed_ = 0;
    }
    return cache_;
}

ShareIndex::Path* ShareIndex::first(std::string_view folder) const {
    if (lastFirst_ && folder == lastFolder_) return lastFirst_;
    auto it = byFolder_.find(folder);
    if (it == byFolder_.end()) return nullptr;
    lastFirst_ = it->second.front();
    // Views the record's own folder, since the caller's text may not outlive the call. A miss is
    // not remembered, and append() need not reset the answer because a new record comes after the
    // existing ones.
    lastFolder_ = lastFirst_->folder;
    return lastFirst_;
}

ShareIndex::Path* ShareIndex::append(std::string folder, std::int32_t folderTime, bool fromOneListing) {
    changed_ = true;
    auto p = std::make_unique<Path>();
    p->folder = std::move(folder);
    p->folderTime = folderTime;
    p->madeByThisScan = fromOneListing;
    // The size counts the nulls of removed records too, so the slot is the true position in the
    // vector.
    p->slot = cache_.paths.size();
    Path* record = p.get();
    cache_.paths.push_back(std::move(p));
    index(record);
    return record;
}

void ShareIndex::remove(Path* record) {
    changed_ = true;
    // Dropped whichever record goes, since both the pointer and the folder view may belong to it.
    lastFirst_ = nullptr;
    // Must come before the reset: the keys to be found and erased view strings that the reset
    // frees.
    unindex(record);
    cache_.paths[record->slot].reset();
    ++removed_;
}

std::vector<ShareIndex::Path*> ShareIndex::atOrUnder(std::string_view folder) const {
    std::vector<Path*> out;
    if (folder.empty()) return out;
    // The subtree is one run of keys, beginning at the folder itself.
    for (auto it = tree_.lower_bound(folder); it != tree_.end() && isAtOrUnder(it->first, folder); ++it)
        out.push_back(it->second);
    // The tree yields folder order; slots give back the library's order.
    std::sort(out.begin(), out.end(), [](const Path* a, const Path* b) { return a->slot < b->slot; });
    return out;
}

void ShareIndex::removeAtOrUnder(std::string_view folder) {
    // The list is complete before the first removal, so erasing tree nodes does not disturb the
    // loop.
    for (Path* p : atOrUnder(folder)) remove(p);
}

std::vector<ShareIndex::Path*> ShareIndex::atOrAbove(std::string_view folder) const {
    // The folders that `folder` is at or under: itself, and each prefix that ends with a
    // '/' or is followed by one.
    std::set<std::string_view> folders{folder};
    // "C:/a/b" yields "C:", "C:/", "C:/a" and "C:/a/" besides itself, so a record is found with or
    // without a closing '/'. For a leading '/' the empty prefix is skipped. The result runs folder
    // by folder, not in the library's overall order.
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] != '/') continue;
        if (i > 0) folders.insert(folder.substr(0, i));
        folders.insert(folder.substr(0, i + 1));
    }
    std::vector<Path*> out;
    for (std::string_view f : folders) {
        auto it = byFolder_.find(f);
        if (it != byFolder_.end()) it->second.any([&](Path* const& p) {
                out.push_back(p);
                return false;
            });
    }
    return out;
}

void ShareIndex::removeBelowExcept(std::string_view folder, const std::vector<std::string>& names) {
    if (folder.empty()) return;
    auto it = tree_.lower_bound(folder);
    while (it != tree_.end() && isAtOrUnder(it->first, folder)) {
        const std::string_view key = it->first;
        // The folder's own records stay; only what lies below it is judged.
        if (key.size() <= folder.size()) {
            ++it;
            continue;
        }
        // The first name after the folder: what its listing would show.
        std::size_t start = folder.size();
        // For folder "C:/m" and key "C:/m/x/y", start moves from 4 to 5, end is 6 and the name is
        // "x". A folder that ends in '/' already has start on the name.
        if (key[start] == '/') ++start;
        const std::size_t end = std::min(key.find('/', start), key.size());
        const std::string_view name = key.substr(start, end - start);
        if (std::binary_search(names.begin(), names.end(), name,
                               [](std::string_view x, std::string_view y) { return x < y; })) {
            // Everything below that name is kept: go past it, a step at a time while
            // that is short (a folder mostly has one record below each name), else in
            // one search.
            const std::string_view kept = key.substr(0, end);
            int steps = 0;
            do ++it;
            while (it != tree_.end() && ++steps < 8 && isAtOrUnder(it->first, kept));
            // '\0' ranks just above '/', so this key sorts after everything under the kept name
            // and before any longer sibling name.
            if (it != tree_.end() && isAtOrUnder(it->first, kept)) it = tree_.lower_bound(std::string(kept) + '\0');
            continue;
        }
        Path* gone = it->second;
        // Step on first: remove() erases this record's tree node and with it the iterator. The
        // views key and name are dead afterwards and are made anew in the next round.
        ++it;
        remove(gone);
    }
}

void ShareIndex::index(Path* record) {
    list(byFolder_, std::string_view(record->folder), record);
    // Records come mostly in the scan's order, which is nearly the tree's: at the end
    // costs no search then.
    tree_.emplace_hint(tree_.end(), std::string_view(record->folder), record);
    // Until the file lookups exist there is nothing to keep up to date; indexFiles() will pick up
    // this record's files.
    if (!filesIndexed_) return;
    for (auto& m : record->mp3s) indexFile(mp3s_, *record, *m);
    for (auto& m : record->media) indexFile(media_, *record, *m);
}

void ShareIndex::indexFiles() {
    if (filesIndexed_) return;
    filesIndexed_ = true;
    for (auto& p : cache_.paths) {
        // Removed records stay as nulls until cache() compacts.
        if (!p) continue;
        for (auto& m : p->mp3s) indexFile(mp3s_, *p, *m);
        for (auto& m : p->media) indexFile(media_, *p, *m);
    }
}

void ShareIndex::unindex(Path* record) {
    unlist(byFolder_, std::string_view(record->folder), record,
           [](const Path* next) { return std::string_view(next->folder); });
    // Several records may have the same folder, so the right entry is told by its pointer.
    auto [from, to] = tree_.equal_range(std::string_view(record->folder));
    for (auto it = from; it != to; ++it)
        if (it->second == record) {
            tree_.erase(it);
            break;
        }
    if (!filesIndexed_) return;
    for (auto& m : record->mp3s) unindexFile(mp3s_, *record, *m);
    for (auto& m : record->media) unindexFile(media_, *record, *m);
}

template <class Entry>
void ShareIndex::indexFile(FileKeys<Entry>& keys, Path& record, Entry& file) {
    list(keys.holders, NameAndSize{file.fileName, file.fileSize}, Holder<Entry>{&record, &file});
    if (!record.madeByThisScan) list(keys.byName, NameInRecord{&record, file.fileName}, &file);
}

template <class Entry>
void ShareIndex::unlistHolder(FileKeys<Entry>& keys, Path& record, Entry& file) {
    // Built from the file's present name and size, so it must run before the size changes.
    const NameAndSize key{file.fileName, file.fileSize};
    // The next holder lists a file of the same name: the key views that file's name.
    unlist(keys.holders, key, Holder<Entry>{&record, &file},
           [&](const Holder<Entry>& next) { return NameAndSize{next.file->fileName, key.size}; });
}

template <class Entry>
void ShareIndex::unindexFile(FileKeys<Entry>& keys, Path& record, Entry& file) {
    unlistHolder(keys, record, file);
    // Mirrors indexFile(), which made no name entry for such a record; madeByThisScan therefore
    // must not change while the record is indexed.
    if (record.madeByThisScan) return;
    unlist(keys.byName, NameInRecord{&record, file.fileName}, &file,
           [&](Entry* next) { return NameInRecord{&record, next->fileName}; });
}

template <class Entry>
Entry* ShareIndex::findFile(FileKeys<Entry>& keys, Path& record, std::string_view fileName) {
    // Walks the list without building the file lookups.
    if (record.madeByThisScan) {
        for (const auto& f : record.*keys.list)
            if (f->fileName == fileName) return f.get();
        return nullptr;
    }
    indexFiles();
    auto it = keys.byName.find(NameInRecord{&record, fileName});
    return it == keys.byName.end() ? nullptr : it->second.front();
}

template <class Entry>
void ShareIndex::addFile(FileKeys<Entry>& keys, Path& record, std::unique_ptr<Entry> file) {
    changed_ = true;
    // Before the file joins the record's list: a first build after that would index it, and the
    // next line would index it a second time. Moving the unique_ptr later leaves the entry at its
    // address, so the stored views and pointers hold.
    indexFiles();
    indexFile(keys, record, *file);
    (record.*keys.list).push_back(std::move(file));
}

template <class Entry>
void ShareIndex::removeFile(FileKeys<Entry>& keys, Path& record, Entry* file) {
    auto& list = record.*keys.list;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.get() == file; });
    // A file this record does not list changes nothing, not even changed().
    if (it == list.end()) return;
    changed_ = true;
    indexFiles();
    // The erase below destroys the file, whose name the keys view, so the lookups let go of it
    // first.
    unindexFile(keys, record, *file);
    list.erase(it);
}

template <class Entry>
void ShareIndex::setFileSize(FileKeys<Entry>& keys, Path& record, Entry& file, std::int32_t fileSize) {
    changed_ = true;
    // If this is the first file operation, the build has to see the old size, or the unlisting
    // below would not find the entry. The name lookup needs no change, as size is not in its key.
    indexFiles();
    unlistHolder(keys, record, file);
    file.fileSize = fileSize;
    list(keys.holders, NameAndSize{file.fileName, file.fileSize}, Holder<Entry>{&record, &file});
}

template <class Entry>
bool ShareIndex::anyHolder(FileKeys<Entry>& keys, std::string_view fileName, std::int32_t fileSize,
                           const std::function<bool(Path&)>& counts) {
    indexFiles();
    auto it = keys.holders.find(NameAndSize{fileName, fileSize});
    if (it == keys.holders.end()) return false;
    // Stops at the first record that counts. The callback must not add, remove or resize files,
    // since it runs while the holders are being walked.
    return it->second.any([&](const Holder<Entry>& h) { return counts(*h.record); });
}

// The public calls below pick the MP3 or the media lookups, which share no entries: a name and
// size listed as media is not found as an MP3.
ShareIndex::MP3* ShareIndex::findMp3(Path& record, std::string_view fileName) {
    return findFile(mp3s_, record, fileName);
}
ShareIndex::Media* ShareIndex::findMedia(Path& record, std::string_view fileName) {
    return findFile(media_, record, fileName);
}
void ShareIndex::addMp3(Path& record, std::unique_ptr<MP3> file) { addFile(mp3s_, record, std::move(file)); }
void ShareIndex::addMedia(Path& record, std::unique_ptr<Media> file) { addFile(media_, record, std::move(file)); }
void ShareIndex::removeMp3(Path& record, MP3* file) { removeFile(mp3s_, record, file); }
void ShareIndex::removeMedia(Path& record, Media* file) { removeFile(media_, record, file); }
void ShareIndex::setMp3Size(Path& record, MP3& file, std::int32_t fileSize) {
    setFileSize(mp3s_, record, file, fileSize);
}
void ShareIndex::setMediaSize(Path& record, Media& file, std::int32_t fileSize) {
    setFileSize(media_, record, file, fileSize);
}
bool ShareIndex::anyMp3Holder(std::string_view fileName, std::int32_t fileSize,
                              const std::function<bool(Path&)>& counts) {
    return anyHolder(mp3s_, fileName, fileSize, counts);
}
bool ShareIndex::anyMediaHolder(std::string_view fileName, std::int32_t fileSize,
                                const std::function<bool(Path&)>& counts) {
    return anyHolder(media_, fileName, fileSize, counts);
}

}  // namespace tdv::library
