#include "core/OpenInBrowser.h"

#include "platform/Browser.h"
#include "platform/Deployment.h"

namespace tdv::core {

bool OpenInBrowser(const std::string& url) {
    return platform::launchBrowser(platform::deployment()->BrowserCommand, url);
}

}  // namespace tdv::core
