#include "core/FolderList.h"

#include "core/Settings.h"

#include <set>
#include <vector>

namespace tdv::core {

std::string folderKey(const std::string& folder) {
    std::string key;
    key.reserve(folder.size());
    for (char c : folder)
        if (c != '/' || key.empty() || key.back() != '/') key.push_back(c);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

bool folderListHolds(const std::string& list, const std::string& folder) {
    const std::string wanted = folderKey(folder);
    for (const std::string& entry : splitSettingList(list))
        if (!entry.empty() && folderKey(entry) == wanted) return true;
    return false;
}

std::string withoutRepeatedFolders(const std::string& list) {
    const std::vector<std::string> entries = splitSettingList(list);
    std::set<std::string> seen;
    std::vector<const std::string*> kept;
    for (const std::string& entry : entries) {
        if (entry.empty()) continue;  // names no folder
        if (seen.insert(folderKey(entry)).second) kept.push_back(&entry);
    }
    std::size_t named = 0;
    for (const std::string& entry : entries) named += entry.empty() ? 0 : 1;
    if (kept.size() == named) return list;
    std::string out;
    for (const std::string* entry : kept) {
        if (!out.empty()) out += "; ";
        out += *entry;
    }
    return out;
}

}  // namespace tdv::core
