// Moves one generated file between the engine's upload and download sides in this
// process, over a real loopback connection with the current protocol: the downloading
// side's direct download dialogue and receive loop, the uploading side's request table,
// incoming dialogue and send loop. In the same run socat copies the same file TCP to
// file (one socat sending the file, one receiving it into a file), once with socat's
// own 8 KiB buffer and once with the engine's send block size. Prints the throughputs,
// their ratios, and CPU seconds per GiB of each: this whole process (both sides)
// against both socat processes together.
//
//   tdv-bench-transfer [--size MiB] [--runs N] [--dir folder] [--keep]
//
// The source file is sparse; a few patterned pieces through it are compared in every
// copy, and every copy's size must match.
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

constexpr double GiB = 1024.0 * 1024.0 * 1024.0;
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::size_t MarkBytes = 4096;
constexpr std::uint64_t MarkEvery = 64 * MiB;
const std::string FileName = "bench.mp3";

struct Options {
    std::uint64_t sizeMiB = 1024;
    int runs = 3;
    std::string dir;
    bool keep = false;
};

// ---- the generated file ----

std::string markBytes(std::uint64_t at) {
    std::string bytes(MarkBytes, '\0');
    std::uint32_t x = static_cast<std::uint32_t>(at / MarkBytes) * 2654435761u + 1;
    for (auto& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

std::vector<std::uint64_t> markPositions(std::uint64_t size) {
    std::vector<std::uint64_t> at;
    for (std::uint64_t p = 0; p + MarkBytes <= size; p += MarkEvery) at.push_back(p);
    if (size >= MarkBytes) at.push_back(size - MarkBytes);
    return at;
}

bool generate(const std::string& path, std::uint64_t size) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc); }
    std::error_code ec;
    fs::resize_file(path, size, ec);
    if (ec) return false;
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (std::uint64_t p : markPositions(size)) {
        const std::string bytes = markBytes(p);
        out.seekp(static_cast<std::streamoff>(p));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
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
    int simulX() override { return 1; }
    void writePortNum(std::uint16_t) override {}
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
    void statusText(transfer::TransferRecord&, const std::string&) override {}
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
        std::unique_lock<std::mutex> g(mutex_);
        changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return !outcome_.empty(); });
        return outcome_.empty() ? "no end" : outcome_;
    }
    bool succeeded() {
        std::lock_guard<std::mutex> g(mutex_);
        return completed_;
    }

private:
    void end(std::string text, bool completed = false) {
        std::lock_guard<std::mutex> g(mutex_);
        outcome_ = std::move(text);
        completed_ = completed;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string outcome_;
    bool completed_ = false;
};

// The main window's list on the uploading side: watches the upload's row.
class WatchedList : public transfer::TransferList {
public:
    bool mainWindowExists() override { return true; }
    void addTransferRow(transfer::TransferRecord& song) override {
        std::lock_guard<std::mutex> g(mutex_);
        observers_.push_back(std::make_unique<EndObserver>());
        song.addObserver(observers_.back().get());
    }
    transfer::TransferRef findListedTransfer(const std::string&, const std::string&, std::int64_t) override {
        return {};
    }
    bool hasListedTransfers() override { return true; }
    EndObserver* latest() {
        std::lock_guard<std::mutex> g(mutex_);
        return observers_.empty() ? nullptr : observers_.back().get();
    }

private:
    std::mutex mutex_;
    std::list<std::unique_ptr<EndObserver>> observers_;
};

class NoUploads : public transfer::UploadServer {
public:
    std::optional<std::int64_t> requestedFileSize(const std::string&) override { return std::nullopt; }
    void sendFile(transfer::PeerConnection&, const std::string&, std::int64_t, std::int64_t) override {}
};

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

// The uploading client: its engine with the send loop, serving one share folder on a
// loopback port through the engine's request table.
class Uploader {
public:
    explicit Uploader(const std::string& share) : library_(share) {
        sender_.useSlots(engine_.uploadSlots());
        ok_ = listener_.bind("127.0.0.1", 0) && listener_.listen(4);
        accepting_ = std::thread([this] {
            for (;;) {
                platform::TcpSocket accepted = listener_.accept();
                if (!accepted.valid()) return;
                served_.emplace_back([this, s = std::move(accepted)]() mutable {
                    transfer::PeerConnection socket(std::move(s), clock_);
                    transfer::runIncomingDialogue(socket, engine_.requestTable());
                });
            }
        });
    }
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
    transfer::UploadSender sender_{library_, list_};
    NoReceiving noReceiving_;
    NoRelayed noRelayed_;
    transfer::TransferEngine engine_{{clock_, settings_, identity_, history_, sender_, noReceiving_, noRelayed_,
                                      Banners, "127.0.0.1:1"}};
    platform::TcpSocket listener_;
    bool ok_ = false;
    std::thread accepting_;
    std::list<std::thread> served_;  // joined at the end: one per run
};

// The downloading client: its engine with the receive loop.
class Downloader {
public:
    explicit Downloader(const std::string& folder) : library_(folder) { loop_.useDownloadSlots(engine_.downloadSlots()); }

    // One direct download as the download thread runs it; the terminal event's text.
    std::string download(const std::string& remoteDir, const std::string& name, std::uint16_t port,
                         std::uint64_t size, const std::string& localDir, bool& completed) {
        const std::string entry = remoteDir + "?" + name + "?127.0.0.1?" + std::to_string(port) + "?" +
                                  std::to_string(size) + "?x?2002?44100?128";
        EndObserver end;  // outlives the record
        transfer::TransferRef song = transfer::TransferRecord::fromTicketEntry(transfer::KindDirect, entry.c_str());
        song->localDir = localDir;
        song->addObserver(&end);
        song->transferStarted();
        std::unique_ptr<transfer::PeerConnection> socket = engine_.directDownload().run(*song);
        if (socket) {
            loop_.receiveFile(*socket, song->fileName, static_cast<std::int64_t>(size), 0, false);
            socket.reset();
        }
        song.reset();
        const std::string outcome = end.waitForEnd(1000);
        completed = end.succeeded();
        return outcome;
    }

private:
    platform::Clock& clock_ = platform::systemClock();
    FixedSettings settings_;
    FixedIdentity identity_{"1001", "downloader"};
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
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = false;
    std::string note;
};

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void removeQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

Figures engineRun(Uploader& uploader, Downloader& downloader, const std::string& share, const std::string& into,
                  std::uint64_t size) {
    Figures f;
    const std::string target = into + "/" + FileName;
    removeQuietly(target);
    const double cpu0 = platform::processCpuSeconds();
    const double t0 = now();
    bool completed = false;
    const std::string outcome = downloader.download(share, FileName, uploader.port(), size, into, completed);
    // The upload's own end (its last progress report and close) belongs to the run too.
    EndObserver* upload = uploader.list().latest();
    const std::string uploadEnd = upload ? upload->waitForEnd(10000) : "no upload listed";
    f.seconds = now() - t0;
    f.cpuSeconds = platform::processCpuSeconds() - cpu0;
    f.ok = completed && upload && upload->succeeded() && sameAsSource(target, size);
    if (!f.ok) f.note = "download " + outcome + ", upload " + uploadEnd;
    removeQuietly(target);
    return f;
}

std::uint16_t freeLoopbackPort() {
    platform::TcpSocket probe;
    if (!probe.bind("127.0.0.1", 0)) return 0;
    return probe.localPort();
}

// blockBytes 0: socat's own buffer size (8 KiB).
Figures socatRun(const std::string& socat, std::size_t blockBytes, const std::string& source, const std::string& into,
                 std::uint64_t size) {
    Figures f;
    const std::string target = into + "/socat-" + FileName;
    removeQuietly(target);
    const std::uint16_t portNumber = freeLoopbackPort();
    const std::string port = std::to_string(portNumber);
    const double t0 = now();
    std::vector<std::string> common{socat, "-u"};
    if (blockBytes) common.insert(common.end(), {"-b", std::to_string(blockBytes)});
    auto with = [&](std::vector<std::string> words) {
        words.insert(words.begin(), common.begin(), common.end());
        return words;
    };
    platform::ChildProgram receiver, sender;
    if (!receiver.start(with({"TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr", "OPEN:" + target + ",creat,trunc,wronly"}))) {
        f.note = "socat did not start";
        return f;
    }
    if (!sender.start(with({"OPEN:" + source + ",rdonly", "TCP:127.0.0.1:" + port + ",retry=500,interval=0.01"}))) {
        // An empty connection ends the listening receiver, which is waited for on return.
        for (int i = 0; i < 500; ++i) {
            platform::TcpSocket nudge;
            if (nudge.connect("127.0.0.1", portNumber)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        f.note = "socat did not start";
        return f;
    }
    const platform::ChildProgram::Exit sent = sender.wait();
    const platform::ChildProgram::Exit received = receiver.wait();
    f.seconds = now() - t0;
    f.cpuSeconds = sent.cpuSeconds + received.cpuSeconds;
    f.ok = sent.status == 0 && received.status == 0 && sameAsSource(target, size);
    if (!f.ok)
        f.note = "socat exits " + std::to_string(sent.status) + "/" + std::to_string(received.status) +
                 (sameAsSource(target, size) ? "" : ", copy differs");
    removeQuietly(target);
    return f;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Summary {
    double mibPerSecond = 0;
    double cpuPerGiB = 0;
};

Summary summarise(const std::vector<Figures>& runs, std::uint64_t size) {
    std::vector<double> rates, cpu;
    for (const Figures& f : runs) {
        rates.push_back(static_cast<double>(size) / MiB / f.seconds);
        cpu.push_back(f.cpuSeconds / (static_cast<double>(size) / GiB));
    }
    return {median(rates), median(cpu)};
}

void printRun(const char* who, int run, const Figures& f, std::uint64_t size) {
    std::printf("  %-7s run %d: %8.1f MiB/s  %6.3f s wall  %6.3f CPU s  (%.3f CPU s/GiB)%s%s\n", who, run,
                static_cast<double>(size) / MiB / f.seconds, f.seconds, f.cpuSeconds,
                f.cpuSeconds / (static_cast<double>(size) / GiB), f.ok ? "" : "  FAILED: ", f.note.c_str());
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--size" && hasValue) {
            o.sizeMiB = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--runs" && hasValue) {
            o.runs = std::atoi(argv[++i]);
        } else if (a == "--dir" && hasValue) {
            o.dir = argv[++i];
        } else if (a == "--keep") {
            o.keep = true;
        } else {
            return false;
        }
    }
    return o.sizeMiB > 0 && o.runs > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: tdv-bench-transfer [--size MiB] [--runs N] [--dir folder] [--keep]\n");
        return 2;
    }
    const std::optional<std::string> socat = platform::findOnPath("socat");
    if (!socat)
        std::printf("socat is not on PATH (scripts/deps.sh installs it): only the engine is measured\n");

    const std::string root = fs::absolute(o.dir.empty() ? fs::temp_directory_path() / "tdv-bench-transfer" : fs::path(o.dir)).string();
    const std::string share = root + "/share", downloads = root + "/downloads";
    fs::create_directories(share);
    fs::create_directories(downloads);
    const std::string source = share + "/" + FileName;
    const std::uint64_t size = o.sizeMiB * MiB;
    if (!generate(source, size)) {
        std::fprintf(stderr, "cannot generate %s\n", source.c_str());
        return 1;
    }
    warmUp(source);

    std::printf("%llu MiB over loopback, %d runs, in %s\n", static_cast<unsigned long long>(o.sizeMiB), o.runs,
                root.c_str());
    std::printf("engine: current protocol, send blocks %zu KiB, receive blocks %zu KiB into a %zu KiB write-behind buffer\n",
                transfer::CurrentProtocolBlockBytes / 1024, transfer::StreamSizes.block / 1024,
                transfer::StreamSizes.buffer / 1024);

    bool failed = false;
    std::vector<Figures> engine, copier, matched;
    {
        Uploader uploader(share);
        Downloader downloader(downloads);
        if (!uploader.listening()) {
            std::fprintf(stderr, "cannot listen on loopback\n");
            return 1;
        }
        // Each copier runs right after a copy that was just deleted, which slows the next
        // one down: the order turns with every run, so each copier takes that place as often.
        struct Copier {
            const char* name;
            std::vector<Figures>* figures;
            std::function<Figures()> run;
        };
        std::vector<Copier> copiers{{"engine", &engine, [&] { return engineRun(uploader, downloader, share, downloads, size); }}};
        if (socat) {
            copiers.push_back({"socat", &copier, [&] { return socatRun(*socat, 0, source, downloads, size); }});
            copiers.push_back({"socat-b", &matched, [&] {
                                   return socatRun(*socat, transfer::CurrentProtocolBlockBytes, source, downloads, size);
                               }});
        }
        for (int run = 1; run <= o.runs; ++run) {
            for (std::size_t i = 0; i < copiers.size(); ++i) {
                const Copier& c = copiers[(i + static_cast<std::size_t>(run - 1)) % copiers.size()];
                c.figures->push_back(c.run());
                printRun(c.name, run, c.figures->back(), size);
                failed |= !c.figures->back().ok;
            }
        }
    }

    const Summary e = summarise(engine, size);
    std::printf("\nmedians of %d runs\n", o.runs);
    std::printf("  engine (both sides, this process): %8.1f MiB/s  %.3f CPU s/GiB\n", e.mibPerSecond, e.cpuPerGiB);
    int status = failed ? 1 : 0;
    if (socat) {
        const Summary s = summarise(copier, size), b = summarise(matched, size);
        std::printf("  socat (sender and receiver):       %8.1f MiB/s  %.3f CPU s/GiB\n", s.mibPerSecond, s.cpuPerGiB);
        std::printf("  socat -b %zu (same block size):  %8.1f MiB/s  %.3f CPU s/GiB\n",
                    transfer::CurrentProtocolBlockBytes, b.mibPerSecond, b.cpuPerGiB);
        const double rate = e.mibPerSecond / s.mibPerSecond, cpu = e.cpuPerGiB / s.cpuPerGiB;
        std::printf("  throughput engine/socat: %.2f (target at least 0.80) %s\n", rate, rate >= 0.8 ? "met" : "MISSED");
        std::printf("  CPU per GiB engine/socat: %.2f (target at most 1.50) %s\n", cpu, cpu <= 1.5 ? "met" : "MISSED");
        std::printf("  against socat -b %zu: throughput %.2f, CPU per GiB %.2f\n", transfer::CurrentProtocolBlockBytes,
                    e.mibPerSecond / b.mibPerSecond, e.cpuPerGiB / b.cpuPerGiB);
    } else {
        status = 2;
    }
    if (failed) std::printf("some runs FAILED (see above)\n");
    if (!o.keep) {
        // Only what this run made: --dir may name a folder that holds other things.
        std::error_code ec;
        fs::remove_all(share, ec);
        fs::remove_all(downloads, ec);
        if (o.dir.empty()) fs::remove(root, ec);
    }
    return status;
}
