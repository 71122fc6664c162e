#pragma once
// The upload side under test: a shared folder on disk with files, links and a folder
// outside it, a library that shares exactly that folder, a scripted transfer list, and
// a downloading peer scripted byte by byte on the far end of a loopback connection.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeSettings.h"
#include "Loopback.h"
#include "RecordingObserver.h"
#include "RecordingTransferList.h"
#include "SlotTestKit.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "transfer/LibraryForTransfers.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/uploads/UploadSender.h"
#include "transfer/slots/UploadSlots.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::test {

// Shares every file strictly below one folder, by the path it is asked about; records
// what it was asked.
class OneFolderLibrary : public transfer::LibraryForTransfers {
public:
    explicit OneFolderLibrary(std::string folder) : folder_(std::move(folder)) {}
    bool isSharedPath(const std::string& path) override {
        std::lock_guard<std::mutex> g(mutex_);
        asked_.push_back(path);
        return path.size() > folder_.size() + 1 && path.compare(0, folder_.size() + 1, folder_ + "/") == 0;
    }
    void shareDownloadedFile(const std::string&, const std::string&) override {}
    bool confirmRiskyDownload(const std::string&) override { return false; }
    std::string mediaFileFilter(const std::string&) override { return {}; }
    std::vector<std::string> asked() {
        std::lock_guard<std::mutex> g(mutex_);
        return asked_;
    }

private:
    std::string folder_;
    std::mutex mutex_;
    std::vector<std::string> asked_;
};

// A list that registers one recording observer per row and holds a reference on each
// row's record until the test ends, as the main window does.
class ScriptedTransferList : public RecordingTransferList {
public:
    // Bounded guard: the upload's thread raises the event.
    bool ended(std::size_t i) {
        return eventually([&] { return rowCount() > i && observer(i).terminalCount() > 0; });
    }
};

// share/ holds the files served; outside/ is beside it and holds a secret.
struct ShareTree {
    ShareTree() : root(std::filesystem::canonical(tmp.path()).string()), share(root + "/share"),
                  outside(root + "/outside") {
        std::filesystem::create_directories(share + "/sub");
        std::filesystem::create_directories(outside);
        write(outside + "/secret.mp3", "not for peers");
    }
    static void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file of n bytes whose every byte tells its position.
    std::string addFile(const std::string& name, std::size_t n) {
        const std::string bytes = patterned(n);
        write(share + "/" + name, bytes);
        return bytes;
    }
    static std::string patterned(std::size_t n) {
        std::string bytes(n, '\0');
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return bytes;
    }
    // The path a peer writes for a shared file: the folder and the name joined by "\".
    std::string peerPath(const std::string& name) const { return share + "\\" + name; }

    // share/inlink.mp3 -> sub/inner.mp3 stays inside; share/outlink -> outside/ and
    // share/secretlink.mp3 -> outside/secret.mp3 leave the share.
    std::string addLinks() {
        const std::string inner = addFile("sub/inner.mp3", 3000);
        std::filesystem::create_symlink("sub/inner.mp3", share + "/inlink.mp3");
        std::filesystem::create_symlink(outside, share + "/outlink");
        std::filesystem::create_symlink(outside + "/secret.mp3", share + "/secretlink.mp3");
        return inner;
    }
    // Every way of writing a path that names outside/secret.mp3 (after addLinks).
    std::vector<std::string> escapingPaths() const {
        return {
            share + "\\..\\outside\\secret.mp3",  // "\..\" climbs out
            share + "/../outside/secret.mp3",  // "/../" too
            share + "\\sub\\..\\..\\outside\\secret.mp3",  // from a subfolder
            share + "\\.\\..\\outside/secret.mp3",  // mixed separators and "."
            outside + "/secret.mp3",  // absolute, outside the share
            outside + "\\secret.mp3",
            "..\\outside\\secret.mp3",  // relative
            share + "\\outlink\\secret.mp3",  // a folder link out of the share
            share + "\\secretlink.mp3",  // a file link out of the share
            share + "\\song.mp3" + std::string(1, '\0') + "\\..\\..\\outside\\secret.mp3",  // a NUL
        };
    }

    TempDir tmp;
    std::string root, share, outside;
};

// The uploading client's side under test: its share on disk, its library and transfer
// list, and the send loop with its upload slots.
struct UploadSide {
    explicit UploadSide(int simulX = 1) : settings(simulX) { sender.useSlots(slots); }

    ManualClock clock;
    ShareTree tree;
    OneFolderLibrary library{tree.share};
    ScriptedTransferList list;
    FakeSettings settings;
    transfer::UploadSlots slots{clock, settings};
    transfer::UploadSender sender{library, list};
};

// The downloading peer's end: the admission messages, then the data.
class DownloaderEnd {
public:
    explicit DownloaderEnd(platform::TcpSocket& far) : far_(far) {}

    // The next admission message: "Begin", a queue text, or "" when the connection ended.
    std::string nextMessage() {
        const std::string head = readRaw(far_, 5);
        if (head.empty() || head == "Begin") return head;
        const int n = transfer::decodeField(head.data(), 5);
        return n > 0 ? readRaw(far_, static_cast<std::size_t>(n)) : std::string();
    }
    // Reads messages up to the offer; the queue texts seen before it.
    std::vector<std::string> untilOffer() {
        std::vector<std::string> texts;
        for (std::string m = nextMessage(); m != "Begin"; m = nextMessage()) {
            if (m.empty()) break;
            texts.push_back(m);
        }
        return texts;
    }
    bool answer(const std::string& bytes) { return far_.sendAll(bytes); }
    std::string data(std::size_t n) { return readRaw(far_, n); }
    // True when the uploader has closed the connection and sent nothing more.
    bool closedByUploader() {
        char c;
        return far_.recvAllWithin(&c, 1, 20000) == 0;
    }

private:
    platform::TcpSocket& far_;
};

// One sendFile call on a thread of its own, on the near end of a loopback connection
// whose peer has identified itself as bob (2002). The socket is destroyed, closing the
// connection, when the send loop returns.
class SendRun {
public:
    SendRun(transfer::UploadSender& sender, platform::Clock& clock, platform::TcpSocket near, std::string path,
            std::int64_t size, std::int64_t offset, bool peerIsCurrent = true) {
        thread_ = std::thread([&sender, &clock, s = std::move(near), path = std::move(path), size, offset,
                               peerIsCurrent, this]() mutable {
            transfer::PeerConnection socket(std::move(s), clock);
            socket.peerIsCurrent = peerIsCurrent;
            socket.peerName = "bob";
            socket.peerUserId = "2002";
            sender.sendFile(socket, path, size, offset);
            done_ = true;
        });
    }
    ~SendRun() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace tdv::test
