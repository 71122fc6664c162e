#pragma once
// Opens an address in a browser: spawns the command with the address as its one
// argument, never through a shell, and does not wait for it.
#include <string>

namespace tdv::platform {

// command: a program name or path, optionally followed by fixed arguments separated by
// spaces (no quoting). Returns false when the program could not be started.
bool launchBrowser(const std::string& command, const std::string& url);

}  // namespace tdv::platform
