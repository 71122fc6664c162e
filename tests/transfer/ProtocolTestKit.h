#pragma once
// Fakes for the peer protocol's collaborators, and a scripted peer that speaks the
// framing through its own PeerConnection.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "RecordingObserver.h"
#include "core/UiInterfaces.h"
#include "support/ManualClock.h"
#include "transfer/protocol/IncomingDialogue.h"
#include "transfer/protocol/LocalIdentity.h"
#include "transfer/protocol/PeerHandshake.h"
#include "transfer/protocol/RequestTable.h"
#include "transfer/TransferSeams.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRef.h"

namespace tdv::test {

inline const transfer::PeerBanners TestBanners{"TEST CLIENT 2000 MAKER", "TEST PRODUCT 1.03 1999 MAKER"};

class FakeIdentity : public transfer::LocalIdentity {
public:
    FakeIdentity(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
    std::string sessionUserId() override { return id_; }
    std::string memberName() override { return name_; }

private:
    std::string id_, name_;
};

class FakeHistory : public core::HistorySink {
public:
    void appendHistory(const std::string& text) override {
        std::lock_guard<std::mutex> g(mutex_);
        lines_.push_back(text);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Files this client would serve, by the path a peer writes; sendFile writes "DATA".
class ScriptedUploads : public transfer::UploadServer {
public:
    struct Served {
        std::string path;
        std::int64_t size, offset;
        bool peerIsCurrent;
        std::string peerName;
    };
    void addFile(const std::string& path, std::int64_t size) {
        std::lock_guard<std::mutex> g(mutex_);
        files_.emplace_back(path, size);
    }
    std::optional<std::int64_t> requestedFileSize(const std::string& path) override {
        std::lock_guard<std::mutex> g(mutex_);
        for (const auto& [p, size] : files_)
            if (p == path) return size;
        return std::nullopt;
    }
    void sendFile(transfer::PeerConnection& socket, const std::string& path, std::int64_t size,
                  std::int64_t offset) override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            served_.push_back({path, size, offset, socket.peerIsCurrent, socket.peerName});
        }
        socket.sendBytes("DATA");
    }
    std::vector<Served> served() {
        std::lock_guard<std::mutex> g(mutex_);
        return served_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::int64_t>> files_;
    std::vector<Served> served_;
};

// One waiting relayed download, found by matchesPushedFile.
class ScriptedRelayed : public transfer::RelayedDownloads {
public:
    // The test holds the record for as long as it is set.
    void setWaiting(transfer::TransferRecord* waiting) { waiting_ = waiting; }
    transfer::TransferRef claimWaitingTransfer(const std::string& peerUserId, const std::string& fileName,
                                               std::int64_t size) override {
        transfer::TransferRecord* waiting = waiting_.load();
        if (!waiting || !transfer::matchesPushedFile(*waiting, peerUserId, fileName, size)) return {};
        return transfer::TransferRef(*waiting);
    }

private:
    std::atomic<transfer::TransferRecord*> waiting_{nullptr};
};

class RecordingReceiver : public transfer::FileReceiver {
public:
    struct Call {
        std::string name;
        std::int64_t total, offset;
        bool napsterMode;
        transfer::TransferRecord* song;
    };
    void receiveFile(transfer::PeerConnection& socket, const std::string& name, std::int64_t total, std::int64_t offset,
                     bool napsterMode) override {
        std::lock_guard<std::mutex> g(mutex_);
        calls_.push_back({name, total, offset, napsterMode, socket.song()});
    }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> g(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// One client's side of the protocol: its identity, banners, collaborators and table.
struct ProtocolSide {
    explicit ProtocolSide(platform::Clock& clock, std::string id = "1001", std::string name = "alice",
                          transfer::PeerBanners banners = TestBanners)
        : clock(clock), identity(std::move(id), std::move(name)), handshake(std::move(banners), identity),
          table(handshake, history, uploads, relayed, receiver) {}

    platform::Clock& clock;
    FakeIdentity identity;
    transfer::PeerHandshake handshake;
    FakeHistory history;
    ScriptedUploads uploads;
    ScriptedRelayed relayed;
    RecordingReceiver receiver;
    transfer::RequestTable table;
};

// An accepted connection served by the incoming dialogue on a thread of its own; the
// socket is destroyed (closing the connection) when the dialogue ends.
class IncomingRun {
public:
    IncomingRun(ProtocolSide& side, platform::TcpSocket accepted)
        : thread_([&side, s = std::move(accepted)]() mutable {
              transfer::PeerConnection socket(std::move(s), side.clock);
              transfer::runIncomingDialogue(socket, side.table);
          }) {}
    ~IncomingRun() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// A peer driven by the test, framing through its own socket object.
struct ScriptedPeer {
    ScriptedPeer(platform::Clock& clock, platform::TcpSocket handle) : socket(std::move(handle), clock) {}

    // The whole of one handshake direction, from either end.
    bool introduce(const std::string& banner, const std::string& id, const std::string& name) {
        return socket.sendCode(0) && socket.sendString(banner) && socket.expectOk() && socket.sendString(id) &&
               socket.sendString(name) && socket.expectOk();
    }
    // Reads the other side's introduction after its code 0; the banner it used.
    std::optional<std::string> listen(std::string* id = nullptr, std::string* name = nullptr) {
        std::string banner, i, n;
        if (socket.receiveCode() != 0 || !socket.receiveString(banner) || !socket.sendOk() ||
            !socket.receiveString(i) || !socket.receiveString(n) || !socket.sendOk())
            return std::nullopt;
        if (id) *id = i;
        if (name) *name = n;
        return banner;
    }
    std::string readString() {
        std::string s;
        return socket.receiveString(s) ? s : "<none>";
    }
    // True when the other side has closed the connection (and sent nothing more).
    bool closedByOtherSide() {
        char c;
        return socket.readBytes(&c, 1) == 0;
    }

    transfer::PeerConnection socket;
};

}  // namespace tdv::test
