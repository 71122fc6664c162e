#pragma once
// Opens an address of the service in the user's browser.
#include <string>

namespace tdv::core {

// Starts the deployment's BrowserCommand with the address; does not wait for it. No error is
// shown when the browser cannot be started; the result only tells whether it was.
bool OpenInBrowser(const std::string& url);

}  // namespace tdv::core
