// The transfer engine between two clients on hosts of their own (network namespaces on a
// bridge, as the system tests make them), beside what a user would use instead over the
// same link: socat -b 262144 (TCP to file, one socat on each host) and curl fetching from
// python3's http.server. Each copier runs --runs times (at least 9), in turns; the bench
// prints every run, the medians and the ratios: throughput and CPU seconds per GiB (the
// engine process holds both clients; socat is both its processes; curl is curl alone, the
// server's CPU is shown apart) and the slowest engine run against socat -b.
//
// Then ten downloaders, each on a host of its own, fetch one file from a sharer with
// SimulX 3 over a shaped link (tc tbf on the sharer's host): it prints how many uploads ran
// at once, how long a freed slot stood empty, and each upload's bytes against an even
// share of what the link carried among the uploads running beside it (1.00: even).
//
//   tdv-bench-transfer [--size MiB] [--runs N] [--dir folder] [--keep]
//                      [--shaped-mbit M] [--shaped-size MiB]
//
// Needs root (ip netns, tc). The source file is sparse; a few patterned pieces through it
// are compared in every copy, and every copy's size must match.
#include "platform/ProcessUsage.h"
#include "platform/Socket.h"
#include "transfer/protocol/IncomingDialogue.h"
#include "transfer/LibraryForTransfers.h"
#include "transfer/protocol/LocalIdentity.h"
#include "transfer/downloads/ReceiveLoop.h"
#include "transfer/TransferEngine.h"
#include "transfer/TransferSeams.h"
#include "transfer/TransferSettings.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/uploads/UploadDataPhase.h"
#include "transfer/uploads/UploadSender.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"
#include "transfer/records/TransferObserver.h"
#include "core/UiInterfaces.h"
#include "transfer/records/TransferTexts.h"
#include "support/TestNetwork.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tdv;

namespace {

// A double, since it only divides CPU figures; MiB below is an integer so that file sizes and
// offsets are computed exactly.
constexpr double GiB = 1024.0 * 1024.0 * 1024.0;
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::size_t MarkBytes = 4096;
// A mark starts at each multiple of 64 MiB and one more fills the last 4096 bytes. A 1024 MiB file
// has 16 marks at 0, 64, ... 960 MiB and the one at its end, 17 in all; the rest of the file is
// holes that read as zeros.
constexpr std::uint64_t MarkEvery = 64 * MiB;
const std::string FileName = "bench.mp3";

struct Options {
    std::uint64_t sizeMiB = 1024;
    int runs = 9;
    std::string dir;
    bool keep = false;
    int shapedMbit = 80;
    std::uint64_t shapedMiB = 8;
};

constexpr std::size_t SocatBlock = 262144;
// Indexes into the test network's hosts. The comparison with socat and curl uses hosts 0 and 1
// only; the shaped case reuses host 1 as the first of its ten downloaders.
constexpr int SharerHost = 0, DownloaderHost = 1;  // the ten downloaders: hosts 1 to 10
constexpr int ShapedDownloaders = 10;
constexpr std::uint16_t HttpPort = 8123;

// ---- the generated file ----

std::string markBytes(std::uint64_t at) {
    std::string bytes(MarkBytes, '\0');
    // The bytes depend only on the position, so generate and sameAsSource can each work them out
    // and nothing has to be stored. The seed comes from the position counted in marks: 0 gives 1,
    // and 64 MiB uses 16384. The multiplier is odd, so different block numbers below 2^32 give
    // different seeds, and a piece copied to the wrong offset does not pass for the right one.
    std::uint32_t x = static_cast<std::uint32_t>(at / MarkBytes) * 2654435761u + 1;
    for (auto& c : bytes) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of a generator modulo a power of two repeat
        // after very few steps.
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

// Empty for a size below one mark. A file of exactly 4096 bytes lists position 0 twice, which only
// writes or compares the same bytes again. Sizes must be whole MiB, as both callers pass: then the
// end mark lies clear of the regular ones. With 64 MiB + 5000 bytes the two last marks would
// overlap, the later write would spoil the earlier one, and a good copy would be reported as
// different.
std::vector<std::uint64_t> markPositions(std::uint64_t size) {
    std::vector<std::uint64_t> at;
    for (std::uint64_t p = 0; p + MarkBytes <= size; p += MarkEvery) at.push_back(p);
    if (size >= MarkBytes) at.push_back(size - MarkBytes);
    return at;
}

bool generate(const std::string& path, std::uint64_t size) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc); }
    // The file was just truncated to nothing, so growing it leaves only holes and no bytes from an
    // earlier run can survive between the marks.
    std::error_code ec;
    fs::resize_file(path, size, ec);
    if (ec) return false;
    // Opened for reading and writing: an output-only stream would truncate the file and lose the
    // size set above.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (std::uint64_t p : markPositions(size)) {
        const std::string bytes = markBytes(p);
        out.seekp(static_cast<std::streamoff>(p));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A failed open, seek or write leaves the stream in a failed state, which later writes do not
    // clear, so one test after the loop is enough.
    return static_cast<bool>(out);
}

// Reads the file once, so that no copier pays for bringing the source into the page
// cache (the first read of a sparse file allocates every page).
void warmUp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(MiB);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
}

// The copy has the size and every patterned piece of the source.
bool sameAsSource(const std::string& path, std::uint64_t size) {
    std::error_code ec;
    // The error code form does not throw, so a missing copy simply counts as different. The size
    // is compared first, which also catches a copy that was cut short between two marks.
    if (fs::file_size(path, ec) != size || ec) return false;
    std::ifstream in(path, std::ios::binary);
    std::string got(MarkBytes, '\0');
    for (std::uint64_t p : markPositions(size)) {
        in.seekg(static_cast<std::streamoff>(p));
        if (!in.read(got.data(), static_cast<std::streamsize>(got.size())) || got != markBytes(p)) return false;
    }
    return true;
}

// ---- the two clients' collaborators ----

class FixedSettings : public transfer::TransferSettings {
public:
    // Downloaders keep the default of 1. The uploader passes its own number: 1 in the comparison
    // with socat and curl, 3 over the shaped link.
    explicit FixedSettings(int simulX = 1) : simulX_(simulX) {}
    int simulX() override { return simulX_; }
    void writePortNum(std::uint16_t) override {}

private:
    const int simulX_;
};

class FixedIdentity : public transfer::LocalIdentity {
public:
    FixedIdentity(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
    std::string sessionUserId() override { return id_; }
    std::string memberName() override { return name_; }

private:
    const std::string id_, name_;
};

class QuietHistory : public core::HistorySink {
public:
    void appendHistory(const std::string&) override {}
};

// Shares every file strictly below one folder.
class OneFolderShare : public transfer::LibraryForTransfers {
public:
    explicit OneFolderShare(std::string folder) : folder_(std::move(folder)) {}
    bool isSharedPath(const std::string& path) override {
        // The separator is part of the comparison, so for the folder /t/share the path
        // /t/share/a.mp3 is shared but /t/shared/a.mp3 is not. The length test refuses the folder
        // itself, with or without its trailing slash.
        return path.size() > folder_.size() + 1 && path.compare(0, folder_.size() + 1, folder_ + "/") == 0;
    }
    void shareDownloadedFile(const std::string&, const std::string&) override {}
    bool confirmRiskyDownload(const std::string&) override { return true; }
    std::string mediaFileFilter(const std::string&) override { return {}; }

private:
    const std::string folder_;
};

// Remembers a record's terminal event.
class EndObserver : public transfer::TransferObserver {
public:
    void transferStarted(transfer::TransferRecord&) override {}
    void transferRetrying(transfer::TransferRecord&) override {}
    void connectFailed(transfer::TransferRecord&) override { end("connect failed"); }
    void statusText(transfer::TransferRecord&, const std::string& text) override {
        std::lock_guard<std::mutex> g(mutex_);
        // Only the first "Getting from" is timed; a repeat does not move it. Zero stands for "no
        // data yet", and shapedCase relies on that to leave such downloads out of its intervals.
        if (text == transfer::StatusGettingFrom && admitted_ == 0) admitted_ = clockSeconds();
    }
    void handshakeFailed(transfer::TransferRecord&) override { end("handshake failed"); }
    void rateText(transfer::TransferRecord&, const std::string&) override {}
    void timeLeftText(transfer::TransferRecord&, const std::string&) override {}
    void completed(transfer::TransferRecord&, const std::string&) override { end("completed", true); }
    void cancelled(transfer::TransferRecord&) override { end("cancelled"); }
    void progressText(transfer::TransferRecord&, const std::string&) override {}
    void interrupted(transfer::TransferRecord&, const std::string& text) override { end("interrupted: " + text); }
    void percentText(transfer::TransferRecord&, const std::string&) override {}
    void fileNameText(transfer::TransferRecord&, const std::string&) override {}
    void fileError(transfer::TransferRecord&, const std::string& path) override { end("file error: " + path); }
    void peerNameText(transfer::TransferRecord&, const std::string&) override {}

    // The terminal event's text, waiting up to `ms` for it.
    std::string waitForEnd(std::uint64_t ms) {
        // The condition is tested before any waiting, so an end that came before this call is
        // returned at once. A timeout gives "no end" and leaves the observer usable for a later
        // wait.
        std::unique_lock<std::mutex> g(mutex_);
        changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return !outcome_.empty(); });
        return outcome_.empty() ? "no end" : outcome_;
    }
    bool succeeded() {
        std::lock_guard<std::mutex> g(mutex_);
        return completed_;
    }
    // When the data began ("Getting from") and when the record ended, in clockSeconds.
    double admittedAt() {
        std::lock_guard<std::mutex> g(mutex_);
        return admitted_;
    }
    double endedAt() {
        std::lock_guard<std::mutex> g(mutex_);
        return ended_;
    }
    // A steady clock shared by every observer and by now(), so times taken on different threads
    // and for different transfers can be subtracted and sorted.
    static double clockSeconds() {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

private:
    // All terminal events come through here, and a later one replaces text, result and time
    // together, so the three belong to the same event. Notifying under the lock keeps a waiter
    // from returning, and perhaps destroying this observer, while notify_all is still running on
    // its condition variable.
    void end(std::string text, bool completed = false) {
        std::lock_guard<std::mutex> g(mutex_);
        outcome_ = std::move(text);
        completed_ = completed;
        ended_ = clockSeconds();
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string outcome_;
    bool completed_ = false;
    double admitted_ = 0, ended_ = 0;
};

// The main window's list on the uploading side: watches the upload's row.
class WatchedList : public transfer::TransferList {
public:
    bool mainWindowExists() override { return true; }
    void addTransferRow(transfer::TransferRecord& song) override {
        std::lock_guard<std::mutex> g(mutex_);
        // The record is given a plain pointer, so the observer is allocated on its own and kept
        // until this list is destroyed; adding more rows does not move it.
        observers_.push_back(std::make_unique<EndObserver>());
        song.addObserver(observers_.back().get());
    }
    transfer::TransferRef findListedTransfer(const std::string&, const std::string&, std::int64_t) override {
        return {};
    }
    bool hasListedTransfers() override { return true; }
    // Null until a first row is added. The caller takes the last row for the upload of the run
    // just made, which holds because engineRun has one download going at a time; with several
    // uploads at once the last row could be any of them.
    EndObserver* latest() {
        std::lock_guard<std::mutex> g(mutex_);
        return observers_.empty() ? nullptr : observers_.back().get();
    }

private:
    std::mutex mutex_;
    std::list<std::unique_ptr<EndObserver>> observers_;
};

// Fills the upload side of the downloading client's engine: it reports no size for any file asked
// for and sends nothing.
class NoUploads : public transfer::UploadServer {
public:
    std::optional<std::int64_t> requestedFileSize(const std::string&) override { return std::nullopt; }
    void sendFile(transfer::PeerConnection&, const std::string&, std::int64_t, std::int64_t) override {}
};

// The counterpart for the uploading client's engine, which is given this in place of a receive
// loop; a call returns without reading from the connection.
class NoReceiving : public transfer::FileReceiver {
public:
    void receiveFile(transfer::PeerConnection&, const std::string&, std::int64_t, std::int64_t, bool) override {}
};

class NoRelayed : public transfer::RelayedDownloads {
public:
    transfer::TransferRef claimWaitingTransfer(const std::string&, const std::string&, std::int64_t) override {
        return {};
    }
};

const transfer::PeerBanners Banners{"TOLVANE DOVREL BENCH", "TOLVANE DOVREL"};

// The uploading client: its engine with the send loop, serving one share folder on a port
// of its host through the engine's request table. Made on a thread of that host.
class Uploader {
public:
    Uploader(const std::string& share, int simulX) : settings_(simulX), library_(share) {
        // The engine takes the sender when it is built, so the sender cannot get the engine's
        // upload slots in its own constructor. They are handed over here, before the first
        // connection can be accepted.
        sender_.useSlots(engine_.uploadSlots());
        // Port 0 lets the system choose a free port, which port() then reads back from the socket.
        // A failure is kept in ok_ for the caller to ask about through listening().
        ok_ = listener_.bind("", 0) && listener_.listen(16);
        // Started in the constructor's body, when all members exist, since the thread uses the
        // listener, the clock and the engine. On Linux a new thread starts in the network
        // namespace of the thread that creates it, so this one and the serving threads stay on the
        // sharer's host.
        accepting_ = std::thread([this] {
            for (;;) {
                platform::TcpSocket accepted = listener_.accept();
                // An invalid socket is the signal to stop: the destructor shuts the listener down
                // to bring accept back.
                if (!accepted.valid()) return;
                std::lock_guard<std::mutex> g(servedMutex_);
                // Each connection gets a thread, so one long upload does not keep the next
                // downloader from being answered. The lambda owns the socket and is mutable
                // because it moves it on into the PeerConnection.
                served_.emplace_back([this, s = std::move(accepted)]() mutable {
                    transfer::PeerConnection socket(std::move(s), clock_);
                    transfer::runIncomingDialogue(socket, engine_.requestTable());
                });
            }
        });
    }
    // The order matters. Shutting the listener down ends the accept loop, and joining that thread
    // first means served_ can no longer grow, so it is walked without the mutex. The serving
    // threads use this object's members and must be joined before those are destroyed; a dialogue
    // still running holds the destructor until it ends.
    ~Uploader() {
        listener_.shutdown();
        accepting_.join();
        for (auto& t : served_) t.join();
    }
    bool listening() const { return ok_; }
    std::uint16_t port() const { return listener_.localPort(); }
    WatchedList& list() { return list_; }

private:
    platform::Clock& clock_ = platform::systemClock();
    FixedSettings settings_;
    FixedIdentity identity_{"2002", "uploader"};
    QuietHistory history_;
    OneFolderShare library_;
    WatchedList list_;
    // Members are built in the order they are declared: the sender needs library_ and list_, and
    // engine_ below needs the sender and the members above it. Destruction runs the other way, so
    // the engine goes before what it was given. Keep this order when adding members.
    transfer::UploadSender sender_{library_, list_};
    NoReceiving noReceiving_;
    NoRelayed noRelayed_;
    transfer::TransferEngine engine_{{clock_, settings_, identity_, history_, sender_, noReceiving_, noRelayed_,
                                      Banners, "127.0.0.1:1"}};
    platform::TcpSocket listener_;
    bool ok_ = false;
    std::thread accepting_;
    std::mutex servedMutex_;
    std::list<std::thread> served_;  // joined at the end: one per download
};

// The downloading client: its engine with the receive loop.
class Downloader {
public:
    Downloader(const std::string& folder, std::string userId)
        : identity_(std::move(userId), "downloader"), library_(folder) {
        // The same two steps as in Uploader: the loop is declared before the engine that takes it,
        // so it gets the engine's download slots only here.
        loop_.useDownloadSlots(engine_.downloadSlots());
    }

    // One direct download from host:port as the download thread runs it, on a thread of
    // this client's host; the terminal event's text. `end` sees the record's events.
    std::string download(const std::string& remoteDir, const std::string& name, const std::string& host,
                         std::uint16_t port, std::uint64_t size, const std::string& localDir, EndObserver& end) {
        // The entry is one string of fields joined by question marks, with no escaping done here,
        // so folder and file name must not contain one. The 2002 matches the user id that Uploader
        // gives as its own.
        const std::string entry = remoteDir + "?" + name + "?" + host + "?" + std::to_string(port) + "?" +
                                  std::to_string(size) + "?x?2002?44100?128";
        transfer::TransferRef song = transfer::TransferRecord::fromTicketEntry(transfer::KindDirect, entry.c_str());
        song->localDir = localDir;
        // The observer is attached before transferStarted, so that no event of the record, not
        // even an immediate connection failure, can pass unseen. It must outlive the record, which
        // is why the caller owns it.
        song->addObserver(&end);
        song->transferStarted();
        std::unique_ptr<transfer::PeerConnection> socket = engine_.directDownload().run(*song);
        // Without a connection there is nothing to receive, and the returned text comes from the
        // terminal event that reached the observer, such as "connect failed".
        if (socket) {
            loop_.receiveFile(*socket, song->fileName, static_cast<std::int64_t>(size), 0, false);
            // The connection and then this call's hold on the record are given up before waiting,
            // so neither is kept for a wait that may last its full second.
            socket.reset();
        }
        song.reset();
        return end.waitForEnd(1000);
    }

private:
    platform::Clock& clock_ = platform::systemClock();
    FixedSettings settings_;
    FixedIdentity identity_;
    QuietHistory history_;
    OneFolderShare library_;
    NoUploads noUploads_;
    NoRelayed noRelayed_;
    transfer::ReceiveLoop loop_{clock_, library_};
    transfer::TransferEngine engine_{{clock_, settings_, identity_, history_, noUploads_, loop_, noRelayed_, Banners,
                                      "127.0.0.1:1"}};
};

// ---- measuring ----

struct Figures {
    // Wall time and CPU time of one copy. The note says what went wrong and stays empty for a good
    // run; printRun appends it as it is.
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = false;
    std::string note;
};

double now() { return EndObserver::clockSeconds(); }

void removeQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The two hosts, the sharer's engine on the first and the downloader's on the second.
struct Hosts {
    test::TestNetwork& net;
    // The hosts differ in their network, not in their files: both folders are ordinary paths for
    // this process, which is how it can write the source and check the copies itself.
    std::string share, downloads;
};

Figures engineRun(Hosts& h, Uploader& uploader, Downloader& downloader, std::uint64_t size) {
    Figures f;
    const std::string target = h.downloads + "/" + FileName;
    removeQuietly(target);
    // This counts the CPU of the whole process, so it covers both engines but also anything else
    // running here. The figure is fair only while no other copy is under way, which main ensures
    // by running the copiers one after another.
    const double cpu0 = platform::processCpuSeconds();
    const double t0 = now();
    EndObserver end;
    std::string outcome = "not run";
    h.net.runInside(DownloaderHost, [&] {
        outcome = downloader.download(h.share, FileName, h.net.address(SharerHost), uploader.port(), size, h.downloads, end);
    });
    // The upload's own end (its last progress report and close) belongs to the run too.
    EndObserver* upload = uploader.list().latest();
    // Waits up to 10 s more for the uploading side. This comes before the clock is read, so an
    // upload that ends later than the download lengthens the run.
    const std::string uploadEnd = upload ? upload->waitForEnd(10000) : "no upload listed";
    f.seconds = now() - t0;
    f.cpuSeconds = platform::processCpuSeconds() - cpu0;
    // The copy is compared after both figures are taken, so reading it back costs the engine
    // nothing. Both sides must report completion; the comparison is skipped when either did not.
    f.ok = end.succeeded() && upload && upload->succeeded() && sameAsSource(target, size);
    if (!f.ok) f.note = "download " + outcome + ", upload " + uploadEnd;
    removeQuietly(target);
    return f;
}

// Runs a program on a host and waits for it; its exit and CPU.
platform::ChildProgram::Exit runOn(Hosts& h, int host, const std::vector<std::string>& argv) {
    platform::ChildProgram child;
    if (!child.start(h.net.inside(host, argv))) return {};
    return child.wait();
}

Figures socatRun(Hosts& h, const std::string& socat, std::uint64_t size, int run) {
    Figures f;
    const std::string target = h.downloads + "/socat-" + FileName;
    removeQuietly(target);
    // A port for each run, 9001 for the first and 9009 for the ninth, so that a run does not meet
    // a socket left by the one before.
    const std::string port = std::to_string(9000 + run);
    const std::string block = std::to_string(SocatBlock);
    const double t0 = now();
    platform::ChildProgram receiver, sender;
    // The receiver is started first but may not be listening when the sender connects, so the
    // sender retries up to 500 times, 0.01 s apart, about 5 s in all. Time spent on this is part
    // of the measured run. With -u data flows only from the first address to the second.
    if (!receiver.start(h.net.inside(DownloaderHost, {socat, "-u", "-b", block, "TCP-LISTEN:" + port + ",reuseaddr",
                                                      "OPEN:" + target + ",creat,trunc,wronly"})) ||
        !sender.start(h.net.inside(SharerHost, {socat, "-u", "-b", block, "OPEN:" + h.share + "/" + FileName + ",rdonly",
                                                "TCP:" + h.net.address(DownloaderHost) + ":" + port +
                                                    ",retry=500,interval=0.01"}))) {
        f.note = "socat did not start";
        return f;
    }
    // The sender ends by itself at the end of the file, and its closed connection is what ends the
    // receiver. The clock is read after both, so the time includes the receiver's last writes.
    const auto sent = sender.wait();
    const auto received = receiver.wait();
    f.seconds = now() - t0;
    f.cpuSeconds = sent.cpuSeconds + received.cpuSeconds;
    f.ok = sent.status == 0 && received.status == 0 && sameAsSource(target, size);
    if (!f.ok) f.note = "socat exits " + std::to_string(sent.status) + "/" + std::to_string(received.status);
    removeQuietly(target);
    return f;
}

Figures curlRun(Hosts& h, const std::string& curl, std::uint64_t size) {
    Figures f;
    const std::string target = h.downloads + "/curl-" + FileName;
    removeQuietly(target);
    const double t0 = now();
    // With -f an HTTP error gives a non-zero exit instead of an error page saved as the copy.
    const auto got = runOn(h, DownloaderHost, {curl, "-s", "-f", "-o", target, "http://" + h.net.address(SharerHost) + ":" +
                                                                       std::to_string(HttpPort) + "/" + FileName});
    f.seconds = now() - t0;
    f.cpuSeconds = got.cpuSeconds;
    f.ok = got.status == 0 && sameAsSource(target, size);
    if (!f.ok) f.note = "curl exit " + std::to_string(got.status);
    removeQuietly(target);
    return f;
}

// Takes a copy, so the caller's runs keep their order. An odd count gives the middle value and an
// even one the mean of the middle two: 1, 2, 4, 8 give 3. An empty list gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double rateOf(const Figures& f, std::uint64_t size) { return static_cast<double>(size) / MiB / f.seconds; }

struct Summary {
    double mibPerSecond = 0;
    double slowest = 0;
    double cpuPerGiB = 0;
};

// Failed runs are counted with the others, so the summary has to be read beside the FAILED marks
// of the single runs. CPU is scaled to one GiB: 0.5 s for a 2048 MiB file is 0.25 s per GiB.
Summary summarise(const std::vector<Figures>& runs, std::uint64_t size) {
    std::vector<double> rates, cpu;
    for (const Figures& f : runs) {
        rates.push_back(rateOf(f, size));
        cpu.push_back(f.cpuSeconds / (static_cast<double>(size) / GiB));
    }
    return {median(rates), rates.empty() ? 0 : *std::min_element(rates.begin(), rates.end()), median(cpu)};
}

void printRun(const char* who, int run, const Figures& f, std::uint64_t size) {
    std::printf("  %-7s run %2d: %8.1f MiB/s  %6.3f s wall  %6.3f CPU s  (%.3f CPU s/GiB)%s%s\n", who, run,
                rateOf(f, size), f.seconds, f.cpuSeconds, f.cpuSeconds / (static_cast<double>(size) / GiB),
                f.ok ? "" : "  FAILED: ", f.note.c_str());
}

void verdict(const char* what, double value, const char* relation, double target) {
    // Only the first character of the relation is looked at: ">" means at least the target,
    // anything else at most. A ratio of 0.92 meets ">=" 0.90 and misses "<=" 0.90.
    const bool met = relation[0] == '>' ? value >= target : value <= target;
    std::printf("  %-44s %5.2f (target %s %.2f) %s\n", what, value, relation, target, met ? "met" : "MISSED");
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without its value matches none of the branches that need one and
        // ends in the usage message.
        const bool hasValue = i + 1 < argc;
        if (a == "--size" && hasValue) {
            o.sizeMiB = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--runs" && hasValue) {
            o.runs = std::atoi(argv[++i]);
        } else if (a == "--dir" && hasValue) {
            o.dir = argv[++i];
        } else if (a == "--shaped-mbit" && hasValue) {
            o.shapedMbit = std::atoi(argv[++i]);
        } else if (a == "--shaped-size" && hasValue) {
            o.shapedMiB = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--keep") {
            o.keep = true;
        } else {
            return false;
        }
    }
    // Text that is not a number converts to 0, so this test also refuses input such as "--runs
    // abc".
    return o.sizeMiB > 0 && o.runs > 0 && o.shapedMbit > 0 && o.shapedMiB > 0;
}

// ---- the shaped link with ten downloaders ----

void shapedCase(Hosts& h, const Options& o) {
    const std::uint64_t size = o.shapedMiB * MiB;
    const std::string source = h.share + "/shaped.mp3";
    if (!generate(source, size)) return;
    warmUp(source);
    std::printf("\n%d downloaders, each on a host of its own, fetch %llu MiB from a sharer with SimulX 3 over %d Mbit/s "
                "(tc tbf)\n",
                ShapedDownloaders, static_cast<unsigned long long>(o.shapedMiB), o.shapedMbit);
    // A token bucket on the sharer's interface limits what it sends, so all uploads compete for
    // one rate. At the defaults, 80 Mbit/s is 10 million bytes a second, and ten files of 8 MiB
    // need at least 8.4 s.
    if (runOn(h, SharerHost, {"tc", "qdisc", "add", "dev", "eth0", "root", "tbf", "rate", std::to_string(o.shapedMbit) + "mbit",
                              "burst", "64kb", "latency", "400ms"})
            .status != 0) {
        std::printf("  tc could not shape the link (iproute2's tc): case skipped\n");
        return;
    }
    std::unique_ptr<Uploader> sharer;
    // Built inside the sharer's host because a socket belongs to the network namespace it is
    // created in; made outside, the listener could not be reached at that host's address.
    h.net.runInside(SharerHost, [&] { sharer = std::make_unique<Uploader>(h.share, 3); });
    struct One {
        std::string folder;
        std::unique_ptr<Downloader> client;
        EndObserver end;
        std::string outcome;
    };
    // Created at full size and never resized: the threads keep references to the elements, and an
    // element cannot be moved anyway because its observer holds a mutex.
    std::vector<One> ones(ShapedDownloaders);
    std::vector<std::thread> threads;
    const double t0 = now();
    for (int i = 0; i < ShapedDownloaders; ++i) {
        One& one = ones[static_cast<std::size_t>(i)];
        one.folder = h.downloads + "/shaped" + std::to_string(i);
        fs::create_directories(one.folder);
        // Ids run from 3000 to 3009, so the sharer sees ten different users instead of one asking
        // ten times.
        one.client = std::make_unique<Downloader>(one.folder, std::to_string(3000 + i));
        // The index is captured by value because the loop goes on changing it, while `one` refers
        // to the vector's element and stays valid. The download itself runs inside the host, so
        // that its connection leaves from there.
        threads.emplace_back([&h, &one, &sharer, size, i] {
            h.net.runInside(DownloaderHost + i, [&] {
                one.outcome = one.client->download(h.share, "shaped.mp3", h.net.address(SharerHost), sharer->port(), size,
                                                   one.folder, one.end);
            });
        });
    }
    // After the joins no thread writes outcomes or files any more, so the results below are read
    // without a lock.
    for (auto& t : threads) t.join();
    const double t1 = now();
    runOn(h, SharerHost, {"tc", "qdisc", "del", "dev", "eth0", "root"});

    // Each upload's time with data, its rate, and what the link carried meanwhile.
    struct Interval {
        double from, to;
    };
    std::vector<Interval> active;
    int completed = 0;
    for (One& one : ones) {
        const bool whole = one.end.succeeded() && sameAsSource(one.folder + "/shaped.mp3", size);
        completed += whole ? 1 : 0;
        // A download that got no data has 0 here and adds no interval. One that failed after its
        // data began is kept, since it did hold a slot and use the link.
        if (one.end.admittedAt() > 0 && one.end.endedAt() > one.end.admittedAt())
            active.push_back({one.end.admittedAt(), one.end.endedAt()});
        if (!whole) std::printf("  a download did not complete: %s\n", one.outcome.c_str());
    }
    // Sorted by start, so the first element gives the moment the link became busy.
    std::sort(active.begin(), active.end(), [](const Interval& a, const Interval& b) { return a.from < b.from; });
    int mostAtOnce = 0;
    for (const Interval& a : active) {
        int atOnce = 0;
        // The number running can rise only when an upload starts, so looking at the starts finds
        // the peak. The end is exclusive: for 0-3, 1-4 and 3-5 the upload ending at 3 does not
        // count beside the one starting then, and the peak is 2.
        for (const Interval& b : active) atOnce += b.from <= a.from && a.from < b.to ? 1 : 0;
        mostAtOnce = std::max(mostAtOnce, atOnce);
    }
    // A freed slot stands empty from an upload's end until the next one that starts after it.
    std::vector<double> gaps;
    for (const Interval& a : active) {
        // Minus one means that no later start was found, as for the last uploads, which add no
        // gap. Two ends can be measured against the same start: ends at 3.0 and 3.1 with the next
        // start at 3.2 give gaps of 0.2 and 0.1.
        double next = -1;
        for (const Interval& b : active)
            if (b.from >= a.to && (next < 0 || b.from < next)) next = b.from;
        if (next >= 0) gaps.push_back(next - a.to);
    }
    const double busyFrom = active.empty() ? t0 : active.front().from;
    double busyTo = busyFrom;
    for (const Interval& a : active) busyTo = std::max(busyTo, a.to);
    // The rate the files really achieved from first data to last end, not the rate given to tc, so
    // protocol overhead and empty slots are already in it.
    const double linkRate = static_cast<double>(size) * static_cast<double>(active.size()) / (busyTo - busyFrom);
    // An even share of the link is the link's rate divided among the uploads running at
    // each moment: summed over an upload's time, the bytes it would have moved with it.
    std::vector<double> bounds;
    // Cutting time at each start and end gives pieces within which the set of running uploads does
    // not change.
    for (const Interval& a : active) {
        bounds.push_back(a.from);
        bounds.push_back(a.to);
    }
    std::sort(bounds.begin(), bounds.end());
    std::vector<double> evenBytes(active.size(), 0.0);
    for (std::size_t j = 0; j + 1 < bounds.size(); ++j) {
        // Testing the middle of a piece avoids deciding on which side of a boundary an upload
        // falls. In a piece where nothing runs the count is 0, but then no upload passes the test
        // below and nothing is divided by it. At 8 MiB/s, uploads over 0-2 s and 1-3 s each
        // collect 8 MiB alone and 4 MiB shared, 12 in all.
        const double from = bounds[j], to = bounds[j + 1], mid = (from + to) / 2;
        int running = 0;
        for (const Interval& a : active) running += a.from <= mid && mid < a.to ? 1 : 0;
        for (std::size_t i = 0; i < active.size(); ++i)
            if (active[i].from <= mid && mid < active[i].to) evenBytes[i] += linkRate * (to - from) / running;
    }
    std::vector<double> shares;
    for (std::size_t i = 0; i < active.size(); ++i)
        if (evenBytes[i] > 0) shares.push_back(static_cast<double>(size) / evenBytes[i]);
    // Sorting makes the ends the lowest and highest share; from here on a share can no longer be
    // matched to its upload.
    std::sort(shares.begin(), shares.end());
    std::printf("  completed byte-identical: %d of %d in %.1f s; at most %d uploads at once\n", completed,
                ShapedDownloaders, t1 - t0, mostAtOnce);
    if (!gaps.empty())
        std::printf("  a freed slot stood empty: median %.2f s, longest %.2f s\n", median(gaps),
                    *std::max_element(gaps.begin(), gaps.end()));
    if (!shares.empty()) {
        std::printf("  each upload's bytes against an even share of the link (%.1f MiB/s) among the uploads running "
                    "beside it:",
                    linkRate / MiB);
        for (double s : shares) std::printf(" %.2f", s);
        std::printf("\n  spread of the shares: lowest %.2f, median %.2f, highest %.2f (highest/lowest %.2f)\n",
                    shares.front(), median(shares), shares.back(), shares.back() / shares.front());
    }
    removeQuietly(source);
    for (One& one : ones) {
        std::error_code ec;
        fs::remove_all(one.folder, ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: tdv-bench-transfer [--size MiB] [--runs N] [--dir folder] [--keep] [--shaped-mbit M] "
                     "[--shaped-size MiB]\n");
        // Exit code 2 means the bench could not run with these arguments or on this machine; 1
        // means that it began its work and something failed.
        return 2;
    }
    const std::optional<std::string> socat = platform::findOnPath("socat");
    const std::optional<std::string> curl = platform::findOnPath("curl");
    const std::optional<std::string> python = platform::findOnPath("python3");
    if (!socat || !curl || !python) {
        std::fprintf(stderr, "socat, curl and python3 must be on PATH (scripts/deps.sh installs them)\n");
        return 2;
    }
    // Eleven hosts: the sharer and ten downloaders.
    test::TestNetwork net("tdvbench", 1 + ShapedDownloaders);
    if (!net.ready()) {
        std::fprintf(stderr, "hosts of their own need network namespaces: %s\n", net.whyNot().c_str());
        return 2;
    }

    // Made absolute because the path goes into the command lines of other programs and into the
    // transfer requests, where it must not depend on a working folder.
    const std::string root =
        fs::absolute(o.dir.empty() ? fs::temp_directory_path() / "tdv-bench-transfer" : fs::path(o.dir)).string();
    Hosts h{net, root + "/share", root + "/downloads"};
    fs::create_directories(h.share);
    fs::create_directories(h.downloads);
    const std::string source = h.share + "/" + FileName;
    const std::uint64_t size = o.sizeMiB * MiB;
    if (!generate(source, size)) {
        std::fprintf(stderr, "cannot generate %s\n", source.c_str());
        return 1;
    }
    warmUp(source);

    std::printf("%llu MiB from %s to %s over a bridge, %d runs each, in %s\n",
                static_cast<unsigned long long>(o.sizeMiB), net.address(SharerHost).c_str(),
                net.address(DownloaderHost).c_str(), o.runs, root.c_str());
    std::printf("engine: current protocol, send blocks %zu KiB, receive blocks %zu KiB into a %zu KiB write-behind buffer\n",
                transfer::CurrentProtocolBlockBytes / 1024, transfer::StreamSizes.block / 1024,
                transfer::StreamSizes.buffer / 1024);

    platform::ChildProgram server;
    // The server runs through all the comparison runs. The loop below asks it up to 100 times with
    // 50 ms between tries, so at least 5 s if it stays silent; the bench then goes on and the curl
    // runs show the failure.
    server.start(net.inside(SharerHost, {*python, "-m", "http.server", std::to_string(HttpPort), "--bind",
                                         net.address(SharerHost), "--directory", h.share}));
    // Until the server answers.
    for (int i = 0; i < 100 && runOn(h, DownloaderHost, {*curl, "-s", "-f", "-o", "/dev/null",
                                                         "http://" + net.address(SharerHost) + ":" +
                                                             std::to_string(HttpPort) + "/"})
                                           .status != 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    bool failed = false;
    std::vector<Figures> engine, socatRuns, curlRuns;
    {
        // This block bounds the life of the two clients. Leaving it joins the uploader's threads,
        // so the first sharer is gone before the shaped case makes its own. The copiers' lambdas
        // refer to both clients and must not leave the block.
        std::unique_ptr<Uploader> uploader;
        net.runInside(SharerHost, [&] { uploader = std::make_unique<Uploader>(h.share, 1); });
        Downloader downloader(h.downloads, "1001");
        if (!uploader || !uploader->listening()) {
            std::fprintf(stderr, "cannot listen on the sharer's host\n");
            return 1;
        }
        // Each copier runs right after a copy that was just deleted, which slows the next
        // one down: the order turns with every run, so each copier takes that place as often.
        struct Copier {
            const char* name;
            std::vector<Figures>* figures;
            std::function<Figures(int)> run;
        };
        const std::vector<Copier> copiers{
            {"engine", &engine, [&](int) { return engineRun(h, *uploader, downloader, size); }},
            {"socat-b", &socatRuns, [&](int run) { return socatRun(h, *socat, size, run); }},
            {"curl", &curlRuns, [&](int) { return curlRun(h, *curl, size); }},
        };
        for (int run = 1; run <= o.runs; ++run) {
            for (std::size_t i = 0; i < copiers.size(); ++i) {
                // Run 1 goes engine, socat-b, curl; run 2 socat-b, curl, engine; run 3 curl,
                // engine, socat-b. The places are shared out evenly when the number of runs is a
                // multiple of three, as the default 9 is.
                const Copier& c = copiers[(i + static_cast<std::size_t>(run - 1)) % copiers.size()];
                c.figures->push_back(c.run(run));
                printRun(c.name, run, c.figures->back(), size);
                // A failed copy is remembered for the exit code but does not stop the remaining
                // runs.
                failed |= !c.figures->back().ok;
            }
        }
    }
    server.terminate();
    // One total for the server's whole life, including the requests that tested whether it was up.
    // The printout below divides it by the number of runs and the file's size in GiB.
    const double serverCpu = server.wait().cpuSeconds;

    const Summary e = summarise(engine, size), s = summarise(socatRuns, size), c = summarise(curlRuns, size);
    std::printf("\nmedians of %d runs\n", o.runs);
    std::printf("  engine (both clients, this process):    %8.1f MiB/s  %.3f CPU s/GiB  (slowest run %.1f MiB/s)\n",
                e.mibPerSecond, e.cpuPerGiB, e.slowest);
    std::printf("  socat -b %zu (sender and receiver):  %8.1f MiB/s  %.3f CPU s/GiB\n", SocatBlock, s.mibPerSecond,
                s.cpuPerGiB);
    std::printf("  curl from python3 http.server:          %8.1f MiB/s  %.3f CPU s/GiB (curl; the server %.3f more)\n",
                c.mibPerSecond, c.cpuPerGiB, serverCpu / o.runs / (static_cast<double>(size) / GiB));
    // Ratios to the other copiers, so the targets do not depend on the machine's own speed: 900
    // MiB/s against 1000 gives 0.90 and just meets the first. A missed target is printed but does
    // not change the exit code.
    verdict("throughput engine / socat -b (medians)", e.mibPerSecond / s.mibPerSecond, ">=", 0.9);
    verdict("throughput engine / curl (medians)", e.mibPerSecond / c.mibPerSecond, ">=", 1.0);
    verdict("slowest engine run / socat -b median", e.slowest / s.mibPerSecond, ">=", 0.7);
    verdict("CPU per GiB engine / socat -b (medians)", e.cpuPerGiB / s.cpuPerGiB, "<=", 1.0);
    std::printf("  CPU per GiB engine / curl: %.2f\n", e.cpuPerGiB / c.cpuPerGiB);

    // Runs last, when the server has ended and the first uploader is gone, so the rate limit
    // cannot touch the comparison above and nothing else uses the limited link.
    shapedCase(h, o);

    if (failed) std::printf("some runs FAILED (see above)\n");
    if (!o.keep) {
        // Only what this run made: --dir may name a folder that holds other things.
        std::error_code ec;
        fs::remove_all(h.share, ec);
        fs::remove_all(h.downloads, ec);
        // Plain remove takes away only an empty folder, so a default root that holds anything else
        // stays. A folder named by --dir is left in place.
        if (o.dir.empty()) fs::remove(root, ec);
    }
    return failed ? 1 : 0;
}
