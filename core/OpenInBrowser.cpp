#include "core/OpenInBrowser.h"

#include "core/History.h"
#include "platform/Browser.h"
#include "platform/Deployment.h"

namespace tdv::core {

bool OpenInBrowser(const std::string& url) { return OpenInBrowser(url, url); }

bool OpenInBrowser(const std::string& url, const std::string& shownAddress) {
    // Nothing else on screen would say that the page did not open, nor which one it was;
    // a command that starts and then fails (xdg-open without any browser) says the same.
    const std::string byHand = "Could not start the browser; open " + shownAddress + " by hand\r\n";
    if (platform::launchBrowser(platform::deployment()->BrowserCommand, url, [byHand](bool succeeded) {
            if (!succeeded) appendHistory(byHand);
        }))
        return true;
    appendHistory(byHand);
    return false;
}

}  // namespace tdv::core
