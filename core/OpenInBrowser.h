#pragma once
// Opens an address of the service in the user's browser.
#include <string>

namespace tdv::core {

// Starts the deployment's BrowserCommand with the address; does not wait for it. When the
// command cannot be started, or ends with a status other than 0, a history line gives the
// address to open by hand; the result tells whether it was started.
bool OpenInBrowser(const std::string& url);
// The same for an address that carries a secret: the history line names `shownAddress`
// (the address with the secret left out) instead.
bool OpenInBrowser(const std::string& url, const std::string& shownAddress);

}  // namespace tdv::core
