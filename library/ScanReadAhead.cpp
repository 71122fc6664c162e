#include "library/ScanReadAhead.h"

#include "library/LibraryPaths.h"
#include "platform/MemoryRelease.h"

#include <algorithm>
#include <utility>

namespace tdv::library {

namespace {

bool isMp3(std::string_view name, const MediaFlagSet& flags) { return ClassifyMedia(name, flags) == MediaKind::M; }

bool sameFolder(const platform::FileStatus& a, const platform::FileStatus& b) {
    return a.exists && b.exists && a.isDirectory && b.isDirectory && a.device == b.device && a.inode == b.inode &&
           a.modified == b.modified && a.changedNs == b.changedNs;
}

// A subfolder's place in the scan's order: its parent's, then its place in the listing.
// Compared as bytes, these sort as a depth-first walk in listing order goes.
std::string childOrder(const std::string& parent, std::size_t index) {
    const auto i = static_cast<std::uint32_t>(std::min<std::size_t>(index, 0xFFFFFF));
    std::string order = parent;
    order += static_cast<char>((i >> 16) & 0xFF);
    order += static_cast<char>((i >> 8) & 0xFF);
    order += static_cast<char>(i & 0xFF);
    return order;
}

// A scan's MP3 starts no read when it is smaller than the scans share.
bool wantsRead(const platform::DirEntry& e, const MediaFlagSet& flags) {
    return e.isFile && !e.isDirectory && e.size >= MinScanMp3Size && isMp3(e.name, flags);
}

}  // namespace

std::optional<std::vector<platform::DirEntry>> listMediaFolder(const std::string& folder, const MediaFlagSet& flags) {
    return platform::listDirectory(folder,
                                   [&](std::string_view name) { return ClassifyMedia(name, flags).has_value(); });
}

const Mp3ReadResult* FolderRead::mp3At(std::size_t index, std::size_t& cursor) const {
    while (cursor < mp3s.size() && mp3s[cursor].first < index) ++cursor;
    return cursor < mp3s.size() && mp3s[cursor].first == index ? &mp3s[cursor].second : nullptr;
}

unsigned ScanReadAhead::defaultThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

ScanReadAhead::ScanReadAhead(const std::string& root, const MediaFlagSet& flags, const Questions& ask,
                             unsigned threads)
    : flags_(flags), ask_(ask), maxThreads_(std::max(threads, 1u)), threadLimit_(maxThreads_) {
    std::lock_guard<std::mutex> g(mutex_);
    addPending(root, std::string(), {});
    startThreadIfWanted();
}

ScanReadAhead::~ScanReadAhead() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopped_ = true;
        workOrStop_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
}

bool ScanReadAhead::full() const {
    return waitingFolders_ >= MaxWaitingFolders || waitingEntries_ >= MaxWaitingEntries;
}

// Under the lock. Reads that keep the scan waiting (a cold disk, where each one waits
// on the device) are spread over more threads, so that more of them are under way at
// once; where the threads keep ahead, or the scan reads a folder itself because none
// has got to it, their number stays as it was.
void ScanReadAhead::noteWhetherBehind(bool behind) {
    if (!behind) {
        foldersBehind_ = 0;
        return;
    }
    if (++foldersBehind_ < BehindBeforeMoreThreads) return;
    foldersBehind_ = 0;
    if (threadLimit_ < MaxThreadsWhenBehind) {
        ++threadLimit_;
        startThreadIfWanted();
    }
}

bool ScanReadAhead::halfEmpty() const {
    return waitingFolders_ <= MaxWaitingFolders / 2 && waitingEntries_ <= MaxWaitingEntries / 2;
}

void ScanReadAhead::addPending(const std::string& folder, std::string order,
                               std::vector<platform::FolderIdentity> above) {
    auto [it, added] = slots_.try_emplace(folder);
    if (!added) return;  // known already: read, being read, or the scan's
    it->second.order = order;
    it->second.above = std::move(above);
    pending_.emplace(std::move(order), folder);
}

void ScanReadAhead::addSubfolders(const Slot& parent, const std::vector<std::string>& subfolders,
                                  const platform::FolderIdentity& parentId) {
    if (subfolders.empty()) return;
    std::vector<platform::FolderIdentity> above = parent.above;
    above.push_back(parentId);
    for (std::size_t i = 0; i < subfolders.size(); ++i) addPending(subfolders[i], childOrder(parent.order, i), above);
    for (std::size_t n = std::min<std::size_t>(subfolders.size(), maxThreads_); n > 0; --n) workOrStop_.notify_one();
}

// Under the lock. Threads are added while MP3s wait to be read, up to the limit; a
// few more over the whole scan when the scan hands in folders after the threads ended.
void ScanReadAhead::startThreadIfWanted() {
    if (stopped_ || pending_.empty() || running_ >= threadLimit_ || started_ >= 4 * MaxThreadsWhenBehind) return;
    try {
        threads_.emplace_back([this] { work(); });
        ++running_;
        ++started_;
    } catch (...) {
        // No thread to be had: those running, and the scan itself, read the rest.
    }
}

bool ScanReadAhead::readFolder(const std::string& folder, const std::vector<platform::FolderIdentity>& above,
                               platform::FileStatus& status, FolderRead& read, bool& openedFiles) {
    status = platform::fileStatus(withoutTrailingSlash(folder));
    if (!status.exists || !status.isDirectory) return false;
    if (ask_.skipsFolder(folder, folderTimeOf(status))) return false;
    const platform::FolderIdentity id{status.device, status.inode};
    if (std::find(above.begin(), above.end(), id) != above.end()) return false;  // a link back up
    auto entries = listMediaFolder(folder, flags_);
    if (!entries) return false;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const platform::DirEntry& e = (*entries)[i];
        if (!wantsRead(e, flags_) || ask_.knowsMp3(folder, e.name, e.size)) continue;
        Mp3ReadResult r;
        r.accepted = ReadMp3InfoSilently(platform::joinPath(folder, e.name), e.size, false, r.info, r.refusalText);
        read.mp3s.emplace_back(i, std::move(r));
        openedFiles = true;
    }
    read.entries = std::move(*entries);
    return true;
}

void ScanReadAhead::work() {
    std::unique_lock<std::mutex> g(mutex_);
    for (;;) {
        if (!leftovers_.empty()) {
            Leftovers done = std::move(leftovers_);
            leftovers_ = {};
            g.unlock();
            done = {};
            g.lock();
        }
        workOrStop_.wait(g, [&] { return stopped_ || (!pending_.empty() && !paused_) || (pending_.empty() && reading_ == 0); });
        if (stopped_ || pending_.empty()) break;  // nothing left that could bring more
        auto next = pending_.begin();
        const std::string folder = std::move(next->second);
        pending_.erase(next);
        Slot& slot = slots_.at(folder);
        slot.state = State::Reading;
        const std::vector<platform::FolderIdentity> above = slot.above;
        ++reading_;
        g.unlock();

        platform::FileStatus status;
        FolderRead read;
        bool openedFiles = false, found = false;
        std::vector<std::string> subfolders;
        try {
            found = readFolder(folder, above, status, read, openedFiles);
            if (found)
                for (const platform::DirEntry& e : read.entries)
                    if (e.isDirectory) subfolders.push_back(platform::joinPath(folder, e.name));
        } catch (...) {
            found = false;  // out of memory: the scan reads this folder and the rest itself
            g.lock();
            stopped_ = true;
            workOrStop_.notify_all();
            g.unlock();
        }

        g.lock();
        --reading_;
        auto it = slots_.find(folder);
        if (it == slots_.end()) continue;  // cannot happen: only this thread ends a folder being read
        if (!found) {
            slots_.erase(it);  // the scan reads it itself, if it enters it at all
        } else {
            Slot& done = it->second;
            done.state = State::Ready;
            done.status = status;
            done.read = std::move(read);
            ++waitingFolders_;
            waitingEntries_ += done.read.entries.size() + 1;
            if (full()) paused_ = true;
            try {
                addSubfolders(done, subfolders, {status.device, status.inode});
            } catch (...) {
                stopped_ = true;  // out of memory: the scan reads what is not read yet
                workOrStop_.notify_all();
            }
        }
        folderRead_.notify_all();
        if (openedFiles) startThreadIfWanted();
        if (pending_.empty() && reading_ == 0) workOrStop_.notify_all();  // the end: every thread leaves
    }
    --running_;
    g.unlock();
    platform::returnThreadHeapTop();  // what this thread held while reading
}

std::optional<FolderRead> ScanReadAhead::take(const std::string& folder, const platform::FileStatus& now) {
    std::unique_lock<std::mutex> g(mutex_);
    auto it = slots_.find(folder);
    const bool waited = it != slots_.end() && it->second.state == State::Reading;
    while (it != slots_.end() && it->second.state == State::Reading) {
        folderRead_.wait(g);
        it = slots_.find(folder);
    }
    if (it == slots_.end()) {
        if (waited) noteWhetherBehind(true);
        return std::nullopt;
    }
    Slot& slot = it->second;
    noteWhetherBehind(waited);
    std::optional<FolderRead> out;
    if (slot.state == State::Pending) {
        // Not read yet: the scan reads it now rather than wait.
        auto [from, to] = pending_.equal_range(slot.order);
        for (auto p = from; p != to; ++p)
            if (p->second == folder) {
                leftovers_.pending.push_back(pending_.extract(p));
                break;
            }
    } else if (slot.state == State::Ready) {
        --waitingFolders_;
        waitingEntries_ -= slot.read.entries.size() + 1;
        if (paused_ && halfEmpty()) {
            // Room for many: the threads fill it in one go rather than waking for each folder.
            paused_ = false;
            workOrStop_.notify_all();
        }
        // Changed or replaced since it was listed: the scan lists it as it is now.
        if (sameFolder(slot.status, now)) {
            // Its subfolders are known already, from this very listing.
            out = std::move(slot.read);
            leftovers_.slots.push_back(slots_.extract(it));
            return out;
        }
        leftovers_.reads.push_back(std::move(slot.read));
        slot.read = {};
    }
    slot.state = State::TakenByScan;
    slot.status = now;
    if (pending_.empty() && reading_ == 0) workOrStop_.notify_all();
    return out;
}

void ScanReadAhead::giveBack(FolderRead&& read) {
    std::lock_guard<std::mutex> g(mutex_);
    if (running_ > 0) leftovers_.reads.push_back(std::move(read));
}

void ScanReadAhead::waitWhileReading() {
    std::unique_lock<std::mutex> g(mutex_);
    folderRead_.wait(g, [&] { return reading_ == 0 && (pending_.empty() || paused_ || stopped_ || running_ == 0); });
}

void ScanReadAhead::scanListed(const std::string& folder, const std::vector<std::string>& subfolders) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = slots_.find(folder);
    if (it == slots_.end() || it->second.state != State::TakenByScan) return;
    auto node = slots_.extract(it);
    const Slot& parent = node.mapped();
    struct KeepForThreads {
        Leftovers& leftovers;
        decltype(node)& n;
        ~KeepForThreads() { leftovers.slots.push_back(std::move(n)); }
    } keep{leftovers_, node};
    if (stopped_) return;
    try {
        addSubfolders(parent, subfolders, {parent.status.device, parent.status.inode});
        startThreadIfWanted();
    } catch (...) {
        // Out of memory: the scan reads them itself.
    }
}

}  // namespace tdv::library
