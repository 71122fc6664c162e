#pragma once
// Permission bits of a file the program writes and may later start or replace.
#include <string>

namespace tdv::platform {

// Adds the owner's write permission, so the file can be replaced or deleted. False when
// the file's mode cannot be read or changed.
bool clearReadOnly(const std::string& path);

// Owner read, write and execute; group and others get nothing.
bool makeExecutable(const std::string& path);

// Files only the owner may read and write (0600) and folders only the owner may enter
// (0700); a link is refused, never followed. False when the path is neither a file nor a
// folder or its mode cannot be changed.
bool restrictToOwner(const std::string& path);

// Creates the file empty, readable by its owner only, when nothing is at the path; an
// existing file is left as it is. False when there is no file at the path afterwards.
bool createPrivateFileIfMissing(const std::string& path);

// True when the owner may execute the file.
bool isExecutable(const std::string& path);

}  // namespace tdv::platform
