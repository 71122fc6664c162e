#include "library/LibraryWiring.h"

#include "library/LibraryRebuild.h"
#include "library/ShareBatches.h"

namespace tdv::library {

void SessionLibrary::rebuildLibrary() { RebuildShareLibrary(); }
bool SessionLibrary::uploadShareList() { return UploadShareList(UploadBoth); }
int SessionLibrary::sharedFileCount() { return SharedFileCount().load(); }
void SessionLibrary::sendLeechReport(bool sharesNothing) { PostLeechReport(sharesNothing); }
void SessionLibrary::shareFolder(const std::string& folder) { ShareOneFolder(folder); }

}  // namespace tdv::library
