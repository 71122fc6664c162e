#pragma once
// The share library as the session sees it.
#include "service/SessionNeeds.h"

namespace tdv::library {

class SessionLibrary final : public service::ShareLibraryForSession {
public:
    void rebuildLibrary() override;
    bool uploadShareList() override;
    int sharedFileCount() override;
    void sendLeechReport(bool sharesNothing) override;
    void shareFolder(const std::string& folder) override;
};

}  // namespace tdv::library
