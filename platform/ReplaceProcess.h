#pragma once
// Starting another program in place of this process (the update's new version).
#include <string>

namespace tdv::platform {

// execv of the program at `path` with one empty argument after its name. Returns only
// when the program could not be started; this process then goes on unchanged. Allocates
// nothing, so it may also be called in a child between fork and exec.
bool replaceProcess(const std::string& path);

}  // namespace tdv::platform
