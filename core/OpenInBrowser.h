#pragma once
// Opens an address of the service in the user's browser.
#include <string>

namespace tdv::core {

// Starts the deployment's BrowserCommand with the address; does not wait for it. When the
// command cannot be started, a history line gives the address to open by hand; the result
// tells whether it was started.
bool OpenInBrowser(const std::string& url);

}  // namespace tdv::core
