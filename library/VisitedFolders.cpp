/*
 * Keeps the folders in two forms, a hash set that answers membership and a vector that remembers
 * the order of entry. Both change under one lock, so they hold the same names.
 */
#include "library/VisitedFolders.h"

namespace tdv::library {

void VisitedFolderList::clear() {
    std::lock_guard<std::mutex> g(mutex_);
    order_.clear();
    set_.clear();
}

bool VisitedFolderList::add(const std::string& folder) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!set_.insert(folder).second) return false;
    order_.push_back(folder);
    return true;
}

bool VisitedFolderList::contains(const std::string& folder) const {
    std::lock_guard<std::mutex> g(mutex_);
    return set_.count(folder) != 0;
}

std::vector<std::string> VisitedFolderList::folders() const {
    std::lock_guard<std::mutex> g(mutex_);
    return order_;
}

}  // namespace tdv::library
