#pragma once
// Permission bits of a file the program writes and may later start or replace.
#include <string>

namespace tdv::platform {

// Adds the owner's write permission, so the file can be replaced or deleted. False when
// the file's mode cannot be read or changed.
bool clearReadOnly(const std::string& path);

// Owner read, write and execute; group and others get nothing.
bool makeExecutable(const std::string& path);

// True when the owner may execute the file.
bool isExecutable(const std::string& path);

}  // namespace tdv::platform
