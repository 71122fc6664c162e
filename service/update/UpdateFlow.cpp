#include "service/update/UpdateFlow.h"

#include "platform/Deployment.h"
#include "platform/FileMode.h"
#include "platform/Files.h"
#include "service/update/UpdateSignature.h"

#include <functional>
#include <optional>

namespace tdv::service {

namespace {

std::string objectName(const std::string& path) { return platform::deployment()->DefaultServiceHost + path; }

// Takes the new-version notice away on every way out that leaves the process running.
class NoticeShown {
public:
    explicit NoticeShown(UpdateUi& ui) : ui_(ui) { ui_.showNewVersionNotice(); }
    ~NoticeShown() { ui_.closeNewVersionNotice(); }
    NoticeShown(const NoticeShown&) = delete;
    NoticeShown& operator=(const NoticeShown&) = delete;

private:
    UpdateUi& ui_;
};

// A file from the mirror written as it arrives, refused past MaxProgramBytes so a mirror
// cannot fill the disk.
struct FileSink {
    platform::File file;
    std::uint64_t size = 0;
    bool tooLarge = false;
    bool writeFailed = false;

    bool operator()(const char* data, std::size_t length) {
        if (size + length > MaxProgramBytes) {
            tooLarge = true;
            return false;
        }
        size += length;
        if (!file.write(data, length)) {
            writeFailed = true;
            return false;
        }
        return true;
    }
};

// The listening sockets closed for the downloads; every way out but the new program's
// start opens the command channel again.
class ListeningSocketsClosed {
public:
    explicit ListeningSocketsClosed(const UpdateEnv& env) : env_(env) { env_.closeListeningSockets(); }
    ~ListeningSocketsClosed() {
        if (reopen_) env_.reopenCommandChannel();
    }
    void keepClosed() { reopen_ = false; }
    ListeningSocketsClosed(const ListeningSocketsClosed&) = delete;
    ListeningSocketsClosed& operator=(const ListeningSocketsClosed&) = delete;

private:
    const UpdateEnv& env_;
    bool reopen_ = true;
};

}  // namespace

std::string revisionHistoryAddress() {
    return "http://" + platform::deployment()->DefaultServiceHost + RevisionHistoryPath;
}

UpdateFlow::UpdateFlow(UpdateEnv env) : env_(std::move(env)) {}

std::string UpdateFlow::inProgramFolder(const char* name) const { return platform::joinPath(env_.programFolder, name); }

void UpdateFlow::RunUpdate(bool mandatory) {
    // The login and the heartbeat can both bring version news; two updates at once would
    // write the same files.
    bool idle = false;
    if (!running_.compare_exchange_strong(idle, true)) return;
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
    } release{running_};
    runClaimed(mandatory);
}

void UpdateFlow::runClaimed(bool mandatory) {
    if (mandatory) {
        env_.logout();
        env_.history->appendHistory(MandatoryUpdateHistory);
        if (!env_.ui->askUpdate(MandatoryUpdatePrompt)) {
            if (!waitForListedDownloads()) return;
            env_.ui->removeTrayIcon();
            env_.process->exitNow(0);
            return;  // only a recording ProcessControl comes back
        }
    } else {
        env_.history->appendHistory(OptionalUpdateHistory);
        if (!env_.ui->askUpdate(OptionalUpdatePrompt)) {
            env_.declineOptional();
            return;
        }
    }
    env_.logout();
    env_.history->appendHistory(UpdateWaitsHistory);
    if (!waitForListedDownloads()) return;
    ListeningSocketsClosed closed(env_);
    NoticeShown notice(*env_.ui);
    DownloadUpdater();
    const std::string program = inProgramFolder(NewProgramFileName);
    if (!fetchNewProgram(program)) endForReconnect(true);
    closed.keepClosed();
    env_.ui->removeTrayIcon();
    env_.process->startInPlace(program, env_.passOnSwitches);
    env_.process->exitNow(0);
}

bool UpdateFlow::waitForListedDownloads() {
    for (int i = 0; i < MaxTransferWaits && env_.hasListedTransfers(); ++i)
        if (!env_.clock->sleepSeconds(TransferWaitSeconds)) return false;
    return true;
}

void UpdateFlow::endForReconnect(bool waitFirst) { throw UpdateEndsThread{waitFirst}; }

void UpdateFlow::DownloadUpdater() {
    const std::string path = inProgramFolder(UpdaterFileName);
    if (platform::fileExists(path)) {
        platform::clearReadOnly(path);
        for (int i = 0; i < MaxUpdaterDeleteTries && platform::fileExists(path); ++i) {
            if (!env_.clock->sleepSeconds(1)) break;
            platform::removeFile(path);
        }
    }
    FileSink sink;
    if (!sink.file.open(path, platform::File::Mode::CreateTruncate)) {
        env_.history->appendHistory(UpdaterWriteErrorHistory);
        return;
    }
    const DownloadResult result = downloadFromMirror(*env_.clock, objectName(UpdaterObjectPath), std::ref(sink));
    sink.file.close();
    if (result == DownloadResult::NetworkFailed) endForReconnect();
    if (result == DownloadResult::SinkRefused) env_.history->appendHistory(UpdaterWriteErrorHistory);
}

bool UpdateFlow::fetchNewProgram(const std::string& target) {
    const std::string part = inProgramFolder(NewProgramPartName);
    platform::removeFile(target);
    platform::removeFile(part);
    FileSink sink;
    if (!sink.file.open(part, platform::File::Mode::CreateTruncate)) {
        env_.history->appendHistory(ProgramWriteErrorHistory);
        return false;
    }
    DownloadResult result = downloadFromMirror(*env_.clock, objectName(ProgramObjectPath), std::ref(sink));
    if (result == DownloadResult::Complete && !sink.file.sync()) sink.writeFailed = true;
    sink.file.close();
    if (result == DownloadResult::NetworkFailed) {
        platform::removeFile(part);
        endForReconnect();
    }
    if (sink.writeFailed) {
        platform::removeFile(part);
        env_.history->appendHistory(ProgramWriteErrorHistory);
        return false;
    }

    std::string signature;
    bool signatureTooLong = false;
    if (!sink.tooLarge) {
        result = downloadFromMirror(*env_.clock, objectName(ProgramObjectPath) + SignatureSuffix,
                                    [&](const char* data, std::size_t length) {
                                        if (signature.size() + length > MaxSignatureFileBytes) {
                                            signatureTooLong = true;
                                            return false;
                                        }
                                        signature.append(data, length);
                                        return true;
                                    });
        if (result == DownloadResult::NetworkFailed) {
            platform::removeFile(part);
            endForReconnect();
        }
    }
    // What is checked is what lies on disk, read back whole.
    std::optional<std::string> bytes;
    if (!sink.tooLarge && !signatureTooLong) bytes = platform::readFile(part, MaxProgramBytes);
    const bool holds = bytes && bytes->size() == sink.size &&
                       checkSignature(*bytes, signature, platform::deployment()->UpdatePublicKey) ==
                           SignatureCheck::Holds;
    if (!holds) {
        platform::removeFile(part);
        env_.history->appendHistory(CheckFailedHistory);
        return false;
    }
    if (!platform::renameFile(part, target) || !platform::makeExecutable(target)) {
        platform::removeFile(part);
        platform::removeFile(target);
        env_.history->appendHistory(ProgramWriteErrorHistory);
        return false;
    }
    return true;
}

}  // namespace tdv::service
