#pragma once
// Where the program keeps its files.
#include <string>

namespace tdv::platform {

std::string environment(const char* name);  // empty when unset
std::string homeFolder();

// --home DIR when given, else $XDG_DATA_HOME/tolvane-dovrel (default
// ~/.local/share/tolvane-dovrel). Not created here.
std::string programFolder(const std::string& homeOption);

// Root folder of the registry store: DIR/registry with --home, else $XDG_CONFIG_HOME/tolvane
// (default ~/.config/tolvane).
std::string registryRoot(const std::string& homeOption);

std::string executablePath();  // /proc/self/exe
[[noreturn]] void exitProcess(int status);  // flushes stdio, ends at once

}  // namespace tdv::platform
