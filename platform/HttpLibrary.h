#pragma once
// The HTTP library (libcurl) is loaded at run time rather than with the program: loading
// it and its TLS, Kerberos and LDAP dependencies takes longer than the rest of the
// program's own start-up, and nothing needs it before the first request to the service.
// This file's .cpp defines the libcurl functions the program calls; each one loads the
// library on first use and forwards to it. The program does not link libcurl, so a call
// to a function not defined there fails to link until it is added.

#include <string>

namespace tdv::platform {

// Starts loading the library on a thread of its own, so that it is there by the first
// request; the caller does not wait.
void preloadHttpLibrary();

// Loads the library now unless it is loaded (waiting for a load already under way);
// false, with the loader's reason in `error`, when it cannot be loaded.
bool loadHttpLibrary(std::string* error = nullptr);

}  // namespace tdv::platform
