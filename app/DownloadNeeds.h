#pragma once
// What the download flow is handed besides the engine: the session's folder scan, and a
// stand-in for the Napster gateway's downloads until they are built (their tickets are
// reported as not handled).
#include "service/Session.h"
#include "transfer/DownloadSeams.h"

namespace tdv::app {

class SessionFolderSharing final : public transfer::FolderSharing {
public:
    explicit SessionFolderSharing(service::Session& session) : session_(session) {}
    void startShareFolderThread(const std::string& folder) override { session_.startShareFolderThread(folder); }

private:
    service::Session& session_;
};

class NoNapsterTickets final : public transfer::NapsterTickets {
public:
    bool handlesNapsterTickets() override { return false; }
    void startServiceSearch(const std::string&) override {}
    void startNapsterDownload(transfer::mp3dSong&) override {}
};

}  // namespace tdv::app
