#pragma once
// One client's transfer side for the peer-protocol targets: the program's engine, upload
// sender and receive loop over a shared folder and a download folder in memory, with the
// windows' part played by holders that keep every record until the input is done. After
// each input, finishInput() checks that no transfer record is left, no slot is held and
// nothing was written anywhere but the download folder.
#include "FuzzClock.h"
#include "FuzzTempDir.h"

#include "core/UiInterfaces.h"
#include "transfer/LibraryForTransfers.h"
#include "transfer/TransferEngine.h"
#include "transfer/TransferSeams.h"
#include "transfer/TransferSettings.h"
#include "transfer/downloads/ReceiveLoop.h"
#include "transfer/protocol/LocalIdentity.h"
#include "transfer/records/TransferRecord.h"
#include "transfer/records/TransferRef.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/slots/DownloadSlots.h"
#include "transfer/slots/UploadSlots.h"
#include "transfer/uploads/UploadSender.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tdv::fuzz::peer {

namespace fs = std::filesystem;

inline const transfer::PeerBanners Banners{"TEST CLIENT 2000 MAKER", "TEST PRODUCT 1.03 1999 MAKER"};

// The shared files lie at a fixed place, so that the seeds can name them: every fuzzing
// process reads the same tree, made once and never changed. Downloads go to the process's
// own scratch folder.
struct Folders {
    std::string files = (memoryFolder() / "tdv-fuzz-peer-files").string();
    std::string share = files + "/share";
    std::string downloads = scratchFolder() + "/downloads";
    Folders() {
        fs::create_directories(downloads);
        if (fs::exists(share)) return;
        const std::string making = scratchFolder() + "/files";
        fs::create_directories(making + "/share/sub");
        fs::create_directories(making + "/outside");
        write(making + "/share/a.mp3", 3000);  // more than one block of the older protocol
        write(making + "/share/sub/b.mp3", 10);
        write(making + "/outside/secret.mp3", 13);
        fs::create_symlink(files + "/outside/secret.mp3", making + "/share/secretlink.mp3");
        std::error_code ec;
        fs::rename(making, files, ec);  // another process may have made it first
        fs::remove_all(making, ec);
    }
    static void write(const std::string& path, std::size_t n) {
        std::ofstream(path, std::ios::binary) << std::string(n, 'x');
    }
};

inline const Folders& folders() {
    static const Folders f;
    return f;
}

class ShareFolderLibrary : public transfer::LibraryForTransfers {
public:
    bool isSharedPath(const std::string& path) override {
        const std::string& share = folders().share;
        return path.size() > share.size() + 1 && path.compare(0, share.size() + 1, share + "/") == 0;
    }
    void shareDownloadedFile(const std::string&, const std::string&) override {}
    bool confirmRiskyDownload(const std::string&) override { return false; }
    std::string mediaFileFilter(const std::string&) override { return {}; }
};

// The main window's list: it holds every row until the input is done.
class HeldRows : public transfer::TransferList {
public:
    bool mainWindowExists() override { return true; }
    void addTransferRow(transfer::TransferRecord& record) override { rows_.emplace_back(record); }
    transfer::TransferRef findListedTransfer(const std::string&, const std::string&, std::int64_t) override {
        return {};
    }
    bool hasListedTransfers() override { return !rows_.empty(); }
    void releaseAll() { rows_.clear(); }

private:
    std::vector<transfer::TransferRef> rows_;
};

// A relayed download waits for whatever file the peer pushes, as if a ticket had named
// it: the receive loop's own check is what keeps the file in the download folder.
class AnyPushedFile : public transfer::RelayedDownloads {
public:
    transfer::TransferRef claimWaitingTransfer(const std::string& peerUserId, const std::string& fileName,
                                               std::int64_t size) override {
        if (waiting_) return {};  // one waiting download per input
        waiting_ = transfer::TransferRecord::fromTicketEntry(transfer::KindRelayed, "music?x?1.2.3.4?6699?0?x?0?0?0");
        waiting_->fileName = fileName;
        waiting_->sizeText = std::to_string(size);
        waiting_->setPeerUserId(peerUserId);
        waiting_->localDir = folders().downloads;
        return waiting_;  // the list keeps its own
    }
    // As the program's exit does: what never ended is cancelled, and the list lets go.
    void endInput() {
        if (!waiting_) return;
        waiting_->cancel();
        waiting_.reset();
    }

private:
    transfer::TransferRef waiting_;
};

struct OneSlot : transfer::TransferSettings {
    int simulX() override { return 1; }
    void writePortNum(std::uint16_t) override {}
};
struct Identity : transfer::LocalIdentity {
    std::string sessionUserId() override { return "1001"; }
    std::string memberName() override { return "alice"; }
};
struct NoHistory : core::HistorySink {
    void appendHistory(const std::string&) override {}
};

inline std::size_t entriesBelow(const std::string& folder) {
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
}

inline void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken after this input: %s\n", what);
    std::abort();
}

struct Client {
    // A peer served by a thread may need a moment; the end of its stream cuts every wait short.
    InstantClock clock{5000};
    OneSlot settings;
    Identity identity;
    NoHistory history;
    ShareFolderLibrary library;
    HeldRows rows;
    AnyPushedFile relayed;
    transfer::UploadSender sender{library, rows};
    transfer::ReceiveLoop receiver{clock, library};
    transfer::TransferEngine engine{{clock, settings, identity, history, sender, receiver, relayed,
                                     Banners, "127.0.0.1"}};
    // What the two folders held before any input.
    const std::size_t fileEntries = entriesBelow(folders().files);
    const std::size_t scratchEntries = entriesBelow(scratchFolder());
    Client() {
        sender.useSlots(engine.uploadSlots());
        receiver.useDownloadSlots(engine.downloadSlots());
    }
};

inline Client& client() {
    static Client c;
    return c;
}

inline void finishInput(Client& c) {
    c.relayed.endInput();
    c.rows.releaseAll();
    check(transfer::TransferRecord::liveCount() == 0, "a transfer record was not freed");
    check(c.engine.uploadSlots().activeCount() == 0 && c.engine.uploadSlots().queuedCount() == 0,
          "an upload slot is still held");
    check(c.engine.downloadSlots().activeCount() == 0 && c.engine.downloadSlots().waitingCount() == 0,
          "a download slot is still held");
    // Whatever arrived went to the download folder only; it is emptied for the next input.
    for (const auto& entry : fs::directory_iterator(folders().downloads)) {
        check(entry.is_regular_file(), "something other than a file in the download folder");
        fs::remove(entry.path());
    }
    check(entriesBelow(folders().files) == c.fileEntries && entriesBelow(scratchFolder()) == c.scratchEntries,
          "a file was written outside the download folder");
}

}  // namespace tdv::fuzz::peer
