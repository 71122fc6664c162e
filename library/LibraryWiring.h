/*
 * Lets the session reach a ShareLibrary through the ShareLibraryForSession interface, which the
 * adapter implements over a library handed to it.
 */
#pragma once
// The share library as the session sees it.
#include "library/ShareLibrary.h"
#include "service/session/SessionNeeds.h"

namespace tdv::library {

class SessionLibrary final : public service::ShareLibraryForSession {
public:
    explicit SessionLibrary(ShareLibrary& library) : library_(library) {}

    void rebuildLibrary() override;
    bool uploadShareList() override;
    int sharedFileCount() override;
    void sendLeechReport(bool sharesNothing) override;
    void shareFolder(const std::string& folder) override;

private:
    // Not owned: the library must outlive this object.
    ShareLibrary& library_;
};

}  // namespace tdv::library
