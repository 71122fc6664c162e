#pragma once
// What the download flow is handed besides the engine: the session's folder scan.
#include "service/session/Session.h"
#include "transfer/downloads/DownloadSeams.h"

namespace tdv::app {

class SessionFolderSharing final : public transfer::FolderSharing {
public:
    explicit SessionFolderSharing(service::Session& session) : session_(session) {}
    void startShareFolderThread(const std::string& folder) override { session_.startShareFolderThread(folder); }

private:
    service::Session& session_;
};

}  // namespace tdv::app
