#include "library/ScanReadAhead.h"

#include "library/LibraryPaths.h"
#include "platform/Files.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace tdv::library {

namespace {


// The folders still to read, shared by the threads: each takes one whole folder at a time
// and gives back its subfolders. Whole folders keep the hand-offs far fewer than files.
class FolderQueue {
public:
    explicit FolderQueue(std::string root) { pending_.push_back(std::move(root)); }

    // The next folder; false when none is left and no thread can add one, or after stop().
    bool next(std::string& folder) {
        std::unique_lock<std::mutex> g(mutex_);
        ++waiting_;
        ready_.wait(g, [&] { return stopped_ || !pending_.empty() || busy_ == 0; });
        --waiting_;
        if (stopped_ || pending_.empty()) return false;
        folder = std::move(pending_.back());
        pending_.pop_back();
        ++busy_;
        return true;
    }
    // The folder taken last by this thread is done and held these subfolders, in order.
    void done(std::vector<std::string>& subfolders) noexcept {
        std::lock_guard<std::mutex> g(mutex_);
        try {
            // Last first, so that the first subfolder is taken next: a depth-first order.
            for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending_.push_back(std::move(*it));
        } catch (...) {
            stopped_ = true;  // out of memory: the scan reads the rest
        }
        --busy_;
        if (stopped_ || (busy_ == 0 && pending_.empty())) {
            ready_.notify_all();  // nothing left to read: every thread leaves
            return;
        }
        // As many threads as there are new folders for, and no more: a wake-up costs. The
        // thread that gave them takes the next itself, so none is left waiting unread.
        for (std::size_t n = std::min<std::size_t>(subfolders.size(), waiting_); n > 0; --n) ready_.notify_one();
    }
    // False when the folder (by identity) has been taken already, through another path.
    bool firstVisit(std::uint64_t device, std::uint64_t inode) {
        std::lock_guard<std::mutex> g(mutex_);
        return seen_.emplace(device, inode).second;
    }
    void stop() {
        std::lock_guard<std::mutex> g(mutex_);
        stopped_ = true;
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::string> pending_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
    unsigned busy_ = 0;
    std::size_t waiting_ = 0;  // threads inside next(), waiting for a folder
    bool stopped_ = false;
};

struct ReadContext {
    const MediaFlagSet& flags;
    const ScanReadAhead::Questions& ask;
    FolderQueue& queue;
};

bool isMp3(std::string_view name, const MediaFlagSet& flags) { return ClassifyMedia(name, flags) == MediaKind::M; }

// One folder, as the scan will see it: listed, its MP3s read, its subfolders returned.
void readFolder(const std::string& folder, ReadContext& ctx, std::vector<std::string>& subfolders,
                ScanReadAhead::Found& out) {
    const platform::FileStatus status = platform::fileStatus(withoutTrailingSlash(folder));
    if (!status.exists || !status.isDirectory) return;
    if (ctx.ask.skipsFolder(folder, folderTimeOf(status))) return;
    if (!ctx.queue.firstVisit(status.device, status.inode)) return;
    auto entries = listMediaFolder(folder, ctx.flags);
    if (!entries) return;
    for (const platform::DirEntry& e : *entries) {
        if (e.isDirectory) {
            subfolders.push_back(platform::joinPath(folder, e.name));
            continue;
        }
        // Smaller ones are refused unopened by the scan, which needs nothing from here.
        if (!e.isFile || e.size < MinScanMp3Size || !isMp3(e.name, ctx.flags)) continue;
        if (ctx.ask.knowsMp3(folder, e.name, e.size)) continue;
        ScanReadAhead::Mp3Read r;
        r.size = e.size;
        r.times = timesOf(e);
        std::string path = platform::joinPath(folder, e.name);
        r.accepted = ReadMp3InfoSilently(path, e.size, false, r.info, r.refusalText);
        out.mp3s.emplace_back(std::move(path), std::move(r));
    }
    out.listings.emplace_back(folder, ScanReadAhead::Listing{status, std::move(*entries)});
}

void readFolders(ReadContext& ctx, ScanReadAhead::Found& out) {
    std::vector<std::string> subfolders;
    for (std::string folder; ctx.queue.next(folder);) {
        subfolders.clear();
        try {
            readFolder(folder, ctx, subfolders, out);
        } catch (...) {
            ctx.queue.stop();  // out of memory: the scan reads the rest
        }
        ctx.queue.done(subfolders);
    }
}

bool sameFolder(const platform::FileStatus& a, const platform::FileStatus& b) {
    return a.exists && b.exists && a.isDirectory && b.isDirectory && a.device == b.device && a.inode == b.inode &&
           a.modified == b.modified && a.changedNs == b.changedNs;
}

}  // namespace

std::optional<std::vector<platform::DirEntry>> listMediaFolder(const std::string& folder, const MediaFlagSet& flags) {
    return platform::listDirectory(folder,
                                   [&](std::string_view name) { return ClassifyMedia(name, flags).has_value(); });
}

unsigned ScanReadAhead::defaultThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

void ScanReadAhead::run(const std::string& root, const MediaFlagSet& flags, const Questions& ask, unsigned threads) {
    // The common cached rebuild: nothing under the root is entered, so nothing is started.
    if (ask.skipsFolder(root, folderTimeOf(platform::fileStatus(withoutTrailingSlash(root))))) return;
    FolderQueue queue(root);
    ReadContext ctx{flags, ask, queue};
    std::vector<Found> found(std::max(threads, 1u));
    std::vector<std::thread> pool;
    try {
        pool.reserve(found.size() - 1);
        for (std::size_t i = 1; i < found.size(); ++i)
            pool.emplace_back([&ctx, &out = found[i]] { readFolders(ctx, out); });
    } catch (...) {
        // Fewer threads than asked: those started and this one share the tree.
    }
    readFolders(ctx, found[0]);
    for (std::thread& t : pool) t.join();
    std::size_t listings = 0, mp3s = 0;
    for (const Found& part : found) {
        listings += part.listings.size();
        mp3s += part.mp3s.size();
    }
    listings_.reserve(listings);
    mp3s_.reserve(mp3s);
    for (Found& part : found) {
        for (auto& [folder, listing] : part.listings) listings_.insert_or_assign(std::move(folder), std::move(listing));
        for (auto& [path, read] : part.mp3s) mp3s_.insert_or_assign(std::move(path), std::move(read));
    }
}

std::optional<std::vector<platform::DirEntry>> ScanReadAhead::takeListing(const std::string& folder,
                                                                          const platform::FileStatus& now) {
    auto it = listings_.find(folder);
    if (it == listings_.end()) return std::nullopt;
    Listing listing = std::move(it->second);
    listings_.erase(it);
    // Changed or replaced since it was listed: the scan lists it as it is now.
    if (!sameFolder(listing.folder, now)) return std::nullopt;
    return std::move(listing.entries);
}

std::optional<bool> ScanReadAhead::takeMp3(const std::string& path, std::uint64_t size, FileTimes times,
                                           Mp3Info& info) {
    auto it = mp3s_.find(path);
    if (it == mp3s_.end()) return std::nullopt;
    Mp3Read read = std::move(it->second);
    mp3s_.erase(it);
    // Changed since it was read: the scan reads it as it is now.
    if (read.size != size || read.times != times) return std::nullopt;
    writeRefusalText(read.refusalText);
    info = std::move(read.info);
    return read.accepted;
}

}  // namespace tdv::library
