#pragma once
// The folders media scans have entered since the session last cleared the list. A
// share-folder thread may add to it while a session's all-files scan reads it, so
// every access takes the list's lock.
#include <mutex>
#include <string>
#include <unordered_set>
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
    mutable std::mutex mutex_;
    std::vector<std::string> order_;
    std::unordered_set<std::string> set_;
};

}  // namespace tdv::library
