/*
 * Builds the program's subsystems in two stages and passes calls from start-up, menu, command
 * channel and exit on to them. The constructor makes what needs no settings; settingsLoaded makes
 * the rest, in an order where a part follows those it is handed. Until then the pointers are null,
 * so the forwarding methods test them and do nothing or return an empty result. The Napster pair
 * can also vanish at exit, which is why its users look at it under a mutex.
 */
#include "app/Wiring.h"

#include "core/SessionValues.h"
#include "platform/Deployment.h"
#include "platform/Files.h"
#include "platform/HttpLibrary.h"
#include "service/session/CheckMemberId.h"
#include "service/session/Reachability.h"
#include "transfer/downloads/UnfinishedDownloads.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::app {

// The two lambdas read settings_ and session_ when they are called, not here, since both are still
// null at this point.
ProgramWiring::ProgramWiring(platform::Clock& clock)
    : clock_(clock),
      channel_(*this, clock, sessionValues_),
      identity_(sessionValues_),
      receiveLoop_(clock, libraryForTransfers_),
      headlessWindows_([this] { return settings_ ? settings_->current()->settings.DloadDir : std::string(); }),
      relayRequests_(clock, sessionValues_, history_, [this] {
          if (session_) session_->startReconnectThread(0);
      }) {}

// Keeps plain pointers and takes no ownership. settingsLoaded hands the objects behind them to the
// parts it builds, so a call after it would leave those parts with the headless ones.
void ProgramWiring::useWindows(transfer::TransferList& list, transfer::DownloadWindows& windows,
                               transfer::RelayedDownloads& relayed) {
    transferList_ = &list;
    downloadWindows_ = &windows;
    relayed_ = &relayed;
}

void ProgramWiring::settingsLoaded(core::SettingsStore& settings) {
    settings_ = &settings;
    {
        // Napster calls may come from other threads, so both pointers appear together under the
        // lock: a caller sees either neither or the finished pair.
        std::lock_guard<std::mutex> g(napsterMutex_);
        napster_ = std::make_unique<napster::Napster>(napster::NapsterCollaborators{clock_, sessionValues_});
        napsterDownloads_ = std::make_unique<napster::NapsterDownloads>(
            napster::NapsterDownloadCollaborators{*napster_, clock_, sessionValues_, receiveLoop_});
    }
    const std::string& programFolder = settings.environment().programFolder;
    unfinishedDownloads_ = std::make_unique<transfer::UnfinishedDownloads>(
        platform::joinPath(programFolder, transfer::UnfinishedDownloadsFileName));
    // The receive loop has existed since construction, before the program folder was known, so it
    // gets its store only now.
    receiveLoop_.useUnfinishedDownloads(*unfinishedDownloads_);
    endedTransfers_ = std::make_unique<transfer::EndedTransfers>(
        platform::joinPath(programFolder, transfer::EndedTransfersFileName));
    // The shell has installed its prompts before the settings were loaded.
    shareLibrary_ = std::make_unique<library::ShareLibrary>(library::ShareLibraryCollaborators{
        settings, sessionValues_, clock_, core::prompts(), {}, library::shareCacheFileIn(programFolder),
        [&unfinished = *unfinishedDownloads_](const std::string& folder, const std::string& fileName) {
            // Refers to the store itself, not to the pointer that owns it, so the store must not
            // be replaced while the library can still ask.
            return unfinished.contains(folder, fileName);
        }});
    sessionLibrary_ = std::make_unique<library::SessionLibrary>(*shareLibrary_);
    // The receive loop was given this adapter in the constructor; attaching the library here gives
    // it something to work on.
    libraryForTransfers_.attach(*shareLibrary_);
    transferSettings_ = std::make_unique<TransferSettingsOf>(settings);
    // Sender and engine need each other: the engine is built with the sender, and the sender gets
    // the engine's upload slots afterwards through useSlots.
    uploads_ = std::make_unique<transfer::UploadSender>(libraryForTransfers_, *transferList_);
    const auto deployment = platform::deployment();
    transfers_ = std::make_unique<transfer::TransferEngine>(transfer::TransferCollaborators{
        clock_, *transferSettings_, identity_, history_, *uploads_, receiveLoop_, *relayed_,
        transfer::PeerBanners{deployment->CurrentBanner, deployment->OlderBanner}, deployment->ProbeServerHost});
    chat_ = std::make_unique<service::Chat>(service::ChatCollaborators{clock_, sessionValues_, settings, chatWindows_, core::prompts()});
    chatPrompt_ = std::make_unique<service::ChatPrompt>(*chat_, chatAsker_, sessionValues_);
    updates_ = std::make_unique<service::UpdateFlow>(updateEnv(settings.environment().programFolder));
    uploads_->useSlots(transfers_->uploadSlots());
    pushRequests_ = std::make_unique<transfer::PushRequests>(transfer::PushRequestCollaborators{
        identity_, history_, *transferList_, transfers_->pushedUpload(), *uploads_});
    // The same late hand-over for the receive loop, whose download slots belong to the engine
    // built above.
    receiveLoop_.useDownloadSlots(transfers_->downloadSlots());
    session_ = std::make_unique<service::Session>(service::SessionCollaborators{
        clock_, sessionValues_, settings, *sessionLibrary_, transfers_->peerListener(), *updates_, *chatPrompt_,
        *pushRequests_, *this, *this, history_});
    // Wraps the session, so it can only follow it; the download flow below takes both this and the
    // engine's direct download.
    folderSharing_ = std::make_unique<SessionFolderSharing>(*session_);
    downloads_ = std::make_unique<transfer::DownloadFlow>(transfer::DownloadFlowCollaborators{
        clock_, settings, identity_, history_, libraryForTransfers_, *transferList_, *downloadWindows_,
        *folderSharing_, relayRequests_, *this, transfers_->directDownload(), receiveLoop_});
}

void ProgramWiring::mainWindowOpened() {
    // Loaded behind the window rather than before it: the session's first request needs it.
    platform::preloadHttpLibrary();
    // The dispatcher starts here and not in settingsLoaded, so it does not run before the main
    // window is open.
    if (downloads_) downloads_->startDispatcher();
}

// The environment holds pointers to members and lambdas over this object, so it must not outlive
// it. It is built before the session, which is why the callbacks look session_ up when they run.
service::UpdateEnv ProgramWiring::updateEnv(const std::string& programFolder) {
    service::UpdateEnv env;
    env.clock = &clock_;
    env.history = &history_;
    env.programFolder = programFolder;
    env.ui = &updateUi_;
    env.process = &service::systemProcessControl();
    env.logout = [this] { logout(); };
    env.declineOptional = [this] {
        if (session_) session_->setOfferUpdates(false);
    };
    env.hasListedTransfers = [this] { return hasListedTransfers(); };
    env.closeListeningSockets = [this] {
        // Has to be read before the close below, because the socket path is what tells whether the
        // channel was serving.
        channelClosedForUpdate_ = !channel_.serverSocketPath().empty();  // only a serving one is reopened
        closeCommandChannel();
        closePeerListener();
        sessionValues_.setListenerClosed();  // the next session opens it again
    };
    env.reopenCommandChannel = [this] {
        // The exchange clears the flag as it reads it, so a second call does not start another
        // server thread, and a channel that was not serving stays closed.
        if (channelClosedForUpdate_.exchange(false)) channel_.startServerThread();
    };
    // Copied when the settings load, so useCommandLine must have run by then or the list is empty.
    env.passOnSwitches = passOnSwitches_;
    return env;
}

bool ProgramWiring::serviceReachable() { return service::CheckServiceReachable(); }

void ProgramWiring::startSession() {
    if (session_) session_->startSessionThread();
}

void ProgramWiring::handleTicket(std::string& ticket) {
    if (downloads_) downloads_->handleTicket(ticket);
}

// Its searches and downloads end within their time-outs; the destructors wait for them,
// the downloads' first, since they use the gateway.
void ProgramWiring::destroyNapster() {
    // The pointers are moved out under the lock but destroyed after it is released: the
    // destructors wait, and callers needing the mutex would otherwise wait with them. From the
    // move on, those callers find no gateway.
    std::unique_ptr<napster::NapsterDownloads> downloads;
    std::unique_ptr<napster::Napster> gone;
    {
        std::lock_guard<std::mutex> g(napsterMutex_);
        downloads = std::move(napsterDownloads_);
        gone = std::move(napster_);
    }
    // Needed although both are locals: they would be destroyed in reverse order of declaration,
    // the gateway before the downloads that use it.
    downloads.reset();
}

void ProgramWiring::startStartPage() {
    if (session_) session_->startStartPageThread();
}

void ProgramWiring::openChat() {
    if (chat_) chatThreads_.start([this] { chat_->OnChatButton(*selected_); });
}

void ProgramWiring::logout() {
    if (session_) session_->Logout();
}

void ProgramWiring::closeCommandChannel() { channel_.closeServer(); }

void ProgramWiring::closePeerListener() {
    if (transfers_) transfers_->peerListener().close();
}

// An exit before the settings were loaded finds these pointers null and passes straight through.
void ProgramWiring::endConnections() {
    if (transfers_) transfers_->listenerServer().endAtExit();
    if (pushRequests_) pushRequests_->endAtExit();
    if (downloads_) downloads_->dispatcher().endDownloadThreadsAtExit();
}

// The first run's options dialog opens before the session exists; the session it then
// starts logs in with the new options anyway.
void ProgramWiring::sendNewOptions() {
    if (session_) session_->SendNewOptions();
}

bool ProgramWiring::sessionBusy() { return sessionValues_.sessionBusy(); }

bool ProgramWiring::checkMemberId(const std::string& memberId, const std::string& password) {
    return service::CheckMemberId(memberId, password, clock_, sessionValues_);
}

// A request to the service: on a thread of its own, so the window never waits for it.
void ProgramWiring::sendAcceptChat() {
    if (chat_) chatThreads_.start([this] { chat_->SendAcceptChat(); });
}

// The answer holds only for the moment of the call, since the gateway may go right after it. The
// start methods therefore test again under the lock.
bool ProgramWiring::handlesNapsterTickets() {
    std::lock_guard<std::mutex> g(napsterMutex_);
    return napster_ != nullptr;
}

void ProgramWiring::startServiceSearch(const std::string& ticket) {
    std::lock_guard<std::mutex> g(napsterMutex_);
    if (napster_) napster_->startServiceSearch(ticket);
}

void ProgramWiring::startNapsterDownload(transfer::TransferRef record) {
    std::lock_guard<std::mutex> g(napsterMutex_);
    if (napsterDownloads_) {
        napsterDownloads_->startDownload(*record);
        return;
    }
    // A search can be dropped silently, but this record would be left waiting, so it is told that
    // it failed. The mutex is still held here and is not recursive: nothing reached from this call
    // may take it again.
    record->connectFailed();  // the gateway is gone
}

std::vector<core::UnfinishedDownloadEntry> ProgramWiring::unfinishedDownloads() {
    // The store the receive loop keeps: read at the settings' loading, the former run's
    // downloads are in it. A second store over the same file could clear a save under way.
    if (!unfinishedDownloads_) return {};
    std::vector<core::UnfinishedDownloadEntry> entries;
    for (const transfer::UnfinishedDownload& d : unfinishedDownloads_->list())
        entries.push_back({d.name, d.folder, d.peer, d.expectedSize, d.bytesSoFar});
    return entries;
}

// Folder and name are captured by value, because the caller's strings may be gone when the thread
// runs.
void ProgramWiring::resumeDownload(const std::string& folder, const std::string& name) {
    resumeThreads_.start([this, folder, name] {
        // Looked up afresh on the thread, as the entry may have left the store since the caller
        // saw it. A missing entry counts as not resumable and so opens the start page.
        const auto download = unfinishedDownloads_ ? unfinishedDownloads_->find(folder, name) : std::nullopt;
        const auto outcome = download && downloads_ ? downloads_->tickets().resumeDownload(*download)
                                                    : transfer::ResumeOutcome::NotResumable;
        // Without a way to its peer the file is found again on the site; the new ticket's
        // overwrite prompt resumes it.
        if (outcome == transfer::ResumeOutcome::NotResumable) startStartPage();
    });
}

std::vector<core::EndedTransferRow> ProgramWiring::endedTransfers() {
    return endedTransfers_ ? endedTransfers_->list() : std::vector<core::EndedTransferRow>();
}

void ProgramWiring::transferEnded(const core::EndedTransferRow& row) {
    if (endedTransfers_) endedTransfers_->add(row);
}

void ProgramWiring::endedTransferRemoved(const core::EndedTransferRow& row) {
    if (endedTransfers_) endedTransfers_->remove(row);
}

void ProgramWiring::endedTransfersCleared() {
    if (endedTransfers_) endedTransfers_->clear();
}

}  // namespace tdv::app
