#pragma once
// What the download and upload flows need of the share library. app/ implements it over
// the library; tests script it.
#include <string>

namespace tdv::transfer {

class LibraryForTransfers {
public:
    virtual ~LibraryForTransfers() = default;
    // Whether a local path (already made canonical) may be served to peers.
    virtual bool isSharedPath(const std::string& path) = 0;
    // A completed download joins the share library and the service hears of it.
    virtual void shareDownloadedFile(const std::string& fileName, const std::string& folder) = 0;
    // The warning for file types that may carry code; true when the user goes ahead.
    virtual bool confirmRiskyDownload(const std::string& fileName) = 0;
    // The save-as dialog's filter text for a file name.
    virtual std::string mediaFileFilter(const std::string& fileName) = 0;
};

}  // namespace tdv::transfer
