#pragma once
// The folders media scans have entered since the session last cleared the list. A
// share-folder thread may add to it while a session's all-files scan reads it, so
// every access takes the list's lock.
//
// The list lives as long as the session and grows during a scan, between the scan's
// short-lived allocations: its paths are kept in a few large blocks (one text, one table
// of ends, one hash table) rather than a heap node each, so that what the scan frees
// around them can go back to the system.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tdv::library {

class VisitedFolderList {
public:
    void clear();
    // Appends the folder; false when it was already there (exact, case-sensitive).
    bool add(const std::string& folder);
    bool contains(const std::string& folder) const;
    std::vector<std::string> folders() const;  // in the order they were entered

private:
    std::string_view folderAt(std::size_t index) const;
    // The slot of `folder` in table_, or the empty slot where it would go.
    std::size_t slotOf(std::string_view folder, std::size_t hash) const;
    void growTable();

    mutable std::mutex mutex_;
    std::string text_;                  // every folder's path, one after another
    std::vector<std::size_t> ends_;     // where each path ends in text_, in the order entered
    std::vector<std::uint32_t> table_;  // open addressing: index into ends_ + 1; 0 is empty
};

}  // namespace tdv::library
