#pragma once
// Starting another program in place of this process (the update's new version).
#include <cstddef>
#include <string>
#include <vector>

namespace tdv::platform {

// More arguments than a restart passes on are refused rather than allocated for.
inline constexpr std::size_t MaxPassedOnArguments = 16;

// execv of the program at `path` with one empty argument after its name, then
// `passedOn` (the switches this process was started with). Returns only when the
// program could not be started, or `passedOn` holds more than MaxPassedOnArguments;
// this process then goes on unchanged. Allocates nothing, so it may also be called in a
// child between fork and exec.
bool replaceProcess(const std::string& path, const std::vector<std::string>& passedOn = {});

}  // namespace tdv::platform
