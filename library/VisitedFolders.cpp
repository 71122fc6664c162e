/*
 * Keeps a set of folder paths in the order they were added. The paths lie end to end in one text,
 * a second list marks where each ends, and a hash table of entry numbers finds duplicates without
 * storing the paths again. The private helpers take no lock and rely on the public method that
 * calls them to hold it.
 */
#include "library/VisitedFolders.h"

#include <functional>
#include <limits>
#include <stdexcept>

namespace tdv::library {

namespace {

std::size_t hashOf(std::string_view folder) { return std::hash<std::string_view>()(folder); }

}  // namespace

void VisitedFolderList::clear() {
    std::lock_guard<std::mutex> g(mutex_);
    // The blocks themselves go too: a session that shares fewer folders keeps less.
    std::string().swap(text_);
    std::vector<std::size_t>().swap(ends_);
    std::vector<std::uint32_t>().swap(table_);
}

std::string_view VisitedFolderList::folderAt(std::size_t index) const {
    // With "/a" and "/bc" stored, the ends are 2 and 5, so index 1 starts at 2 and is 3 long. The
    // view points into text_ and must not outlive a change to it.
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
}

// The size must be a power of two for the mask to work, and at least one slot must be empty or the
// search for an absent folder would not end.
std::size_t VisitedFolderList::slotOf(std::string_view folder, std::size_t hash) const {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask)
        if (table_[i] == 0 || folderAt(table_[i] - 1) == folder) return i;
}

void VisitedFolderList::growTable() {
    std::vector<std::uint32_t> old = std::move(table_);
    table_.assign(old.empty() ? 64 : old.size() * 2, 0);
    // Entries are placed anew because a slot depends on the table's size.
    for (std::uint32_t entry : old)
        if (entry != 0) table_[slotOf(folderAt(entry - 1), hashOf(folderAt(entry - 1)))] = entry;
}

bool VisitedFolderList::add(const std::string& folder) {
    std::lock_guard<std::mutex> g(mutex_);
    // At most half full, so that probe runs stay short.
    if ((ends_.size() + 1) * 2 > table_.size()) growTable();
    // Looked up after growing, which moves the slots. A table of 64 grows when the 33rd folder
    // comes.
    const std::size_t slot = slotOf(folder, hashOf(folder));
    if (table_[slot] != 0) return false;
    if (ends_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::length_error("visited folders");
    text_ += folder;
    ends_.push_back(text_.size());
    table_[slot] = static_cast<std::uint32_t>(ends_.size());
    return true;
}

bool VisitedFolderList::contains(const std::string& folder) const {
    std::lock_guard<std::mutex> g(mutex_);
    // Without a table the mask would wrap round and the lookup would read out of range.
    if (table_.empty()) return false;
    return table_[slotOf(folder, hashOf(folder))] != 0;
}

std::vector<std::string> VisitedFolderList::folders() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<std::string> out;
    out.reserve(ends_.size());
    for (std::size_t i = 0; i < ends_.size(); ++i) out.emplace_back(folderAt(i));
    return out;
}

}  // namespace tdv::library
