#pragma once
// The auto-update: asks (or insists), waits for transfers, shows the new-version notice,
// downloads the updater and the new program from the update mirror, checks the program's
// signature and starts it in place of this process.
#include "service/session/SessionNeeds.h"
#include "service/update/UpdateDownload.h"
#include "service/update/UpdateNeeds.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tdv::service {

inline constexpr const char* MandatoryUpdateHistory = "You need to update to the latest version of Tolvane Dovrel.\r\n";
inline constexpr const char* MandatoryUpdatePrompt =
    "You need to update to the latest version of Tolvane Dovrel. This will take less than 2 minutes. Proceed ?";
inline constexpr const char* OptionalUpdateHistory = "There is a new version of Tolvane Dovrel available.\r\n";
inline constexpr const char* OptionalUpdatePrompt =
    "A new version of Tolvane Dovrel is now available. It will take less than 2 minutes to update to the new "
    "version. Do you want to get the new version ?";
inline constexpr const char* UpdateWaitsHistory = "Update will commence after transfers have finished.\r\n";
inline constexpr const char* ProgramWriteErrorHistory = "Error Writing New tolvane.tmp\r\n";
inline constexpr const char* UpdaterWriteErrorHistory = "Error Writing New TDUpdater.exe\r\n";
inline constexpr const char* CheckFailedHistory =
    "The new version of Tolvane Dovrel failed its signature check and was deleted.\r\n";

inline constexpr const char* RevisionHistoryPath = "/stuff/TDV_Rev_History.html";
// "http://" DefaultServiceHost and the revision history's path: what "What's New?" opens.
std::string revisionHistoryAddress();

inline constexpr const char* UpdaterFileName = "TDupdater.exe";
inline constexpr const char* NewProgramFileName = "tolvane.tmp";
// The new program is written here and renamed to NewProgramFileName only once its
// signature holds, so an interrupted or rejected download never leaves a file to run.
inline constexpr const char* NewProgramPartName = "tolvane.tmp.part";

// Downloads still listed get up to 121 waits of 30 seconds.
inline constexpr int MaxTransferWaits = 121;
inline constexpr std::uint64_t TransferWaitSeconds = 30;
inline constexpr int MaxUpdaterDeleteTries = 10000;
// Larger than any program this could be; the signature check reads the whole file.
inline constexpr std::uint64_t MaxProgramBytes = 256ull * 1024 * 1024;
inline constexpr std::size_t MaxSignatureFileBytes = 4096;

class UpdateFlow final : public UpdateRunner {
public:
    explicit UpdateFlow(UpdateEnv env);

    // On the thread that read the version news. Returns when an optional update was
    // declined (nothing changed) or another update is already running. Once it has logged
    // out, every failure (a network failure, a file that cannot be written, a program that
    // fails its check) throws UpdateEndsThread with the command channel open again, so the
    // caller's reconnect brings the session and the peer listener back. Otherwise the
    // process ends inside it.
    void RunUpdate(bool mandatory) override;
    // Replaces "TDupdater.exe" with the mirror's. Throws UpdateEndsThread like RunUpdate.
    void DownloadUpdater();

private:
    void runClaimed(bool mandatory);
    // False when the stop flag ended a wait.
    bool waitForListedDownloads();
    // The new program, downloaded, checked and renamed into place; false after a failure
    // the history has been told about.
    bool fetchNewProgram(const std::string& target);
    // The update failed after the logout: the caller reconnects and ends its thread, at
    // once after a network failure, after the random wait otherwise.
    [[noreturn]] void endForReconnect(bool waitFirst = false);
    std::string inProgramFolder(const char* name) const;

    UpdateEnv env_;
    std::atomic<bool> running_{false};
};

}  // namespace tdv::service
