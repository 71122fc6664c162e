/*
 * Each session call goes straight to the ShareLibrary with no locking or error handling added
 * here, so an exception thrown there reaches the session.
 */
#include "library/LibraryWiring.h"

namespace tdv::library {

void SessionLibrary::rebuildLibrary() { library_.RebuildShareLibrary(); }
bool SessionLibrary::uploadShareList() { return library_.UploadShareList(UploadBoth); }
int SessionLibrary::sharedFileCount() { return library_.SharedFileCount(); }
void SessionLibrary::sendLeechReport(bool sharesNothing) { library_.PostLeechReport(sharesNothing); }
void SessionLibrary::shareFolder(const std::string& folder) { library_.ShareOneFolder(folder); }

}  // namespace tdv::library
