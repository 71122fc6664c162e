#include "core/OpenInBrowser.h"

#include "core/History.h"
#include "platform/Browser.h"
#include "platform/Deployment.h"

namespace tdv::core {

bool OpenInBrowser(const std::string& url) { return OpenInBrowser(url, url); }

bool OpenInBrowser(const std::string& url, const std::string& shownAddress) {
    if (platform::launchBrowser(platform::deployment()->BrowserCommand, url)) return true;
    // Nothing else on screen would say that the page did not open, nor which one it was.
    appendHistory("Could not start the browser; open " + shownAddress + " by hand\r\n");
    return false;
}

}  // namespace tdv::core
