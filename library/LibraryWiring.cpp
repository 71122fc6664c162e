#include "library/LibraryWiring.h"

#include "library/LibraryRebuild.h"
#include "library/ShareBatches.h"
#include "service/LibrarySeam.h"

namespace tdv::library {

void wireLibrary() {
    service::LibraryHooks hooks;
    hooks.rebuildLibrary = [] { RebuildShareLibrary(); };
    hooks.uploadShareList = [] { return UploadShareList(UploadBoth); };
    hooks.sharedFileCount = [] { return SharedFileCount().load(); };
    hooks.sendLeechReport = [](bool sharesNothing) { PostLeechReport(sharesNothing); };
    hooks.shareFolder = [](const std::string& folder) { ShareOneFolder(folder); };
    service::setLibraryHooks(std::move(hooks));
}

}  // namespace tdv::library
