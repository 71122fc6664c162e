#pragma once
// Folder lists as the settings hold them ("a; b; c"). One folder can be written several
// ways ("/m/Downloads", "/m/Downloads/", "/m//Downloads"); these helpers treat them as one,
// so a list never names the same folder twice.
#include <string>

namespace tdv::core {

// The folder's comparison form: repeated '/' collapsed, no trailing '/' except for "/".
std::string folderKey(const std::string& folder);

// True when one entry of the list names the folder.
bool folderListHolds(const std::string& list, const std::string& folder);

// The list with every later spelling of an earlier entry's folder dropped; the first
// spelling stays. A list without repeats comes back unchanged, byte for byte.
std::string withoutRepeatedFolders(const std::string& list);

}  // namespace tdv::core
