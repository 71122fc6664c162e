#pragma once
// Opens an address in a browser: spawns the command with the address as its one
// argument, never through a shell, and does not wait for it.
#include <functional>
#include <string>

namespace tdv::platform {

// command: a program name or path, optionally followed by fixed arguments separated by
// spaces (no quoting). Returns false when the program could not be started. Once it has
// ended, `whenEnded` (if given) is called on a thread of its own with whether it ended
// with status 0. The program reads from and writes to /dev/null: what a browser command
// says (xdg-open's complaints on a machine without one) is not this program's output, and
// a terminal browser must not take the terminal.
bool launchBrowser(const std::string& command, const std::string& url,
                   std::function<void(bool succeeded)> whenEnded = {});

}  // namespace tdv::platform
