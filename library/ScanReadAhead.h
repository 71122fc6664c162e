#pragma once
// A media scan's listings and MP3 reads, made by a few threads a little ahead of the scan,
// so that the system calls for different folders and files overlap with each other and
// with the scan's own work. The scan runs on its own thread in its own order and takes
// each folder's read when it gets there: the listing, when its folder is still the same
// folder with the same times, with the MP3s of that listing read. Anything else (a folder
// not read yet, changed since, or never read ahead) the scan reads itself.
//
// The threads take folders in the scan's order (depth first, by name) and stop once a
// bounded number of folders wait to be taken, until the scan has taken half of them, so
// what they hold stays small whatever the size of the tree, nothing of it outlives the
// scan, and they are not woken for every folder the scan takes.
#include "library/MediaKind.h"
#include "library/Mp3Info.h"
#include "platform/Files.h"
#include "platform/FolderIdentity.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tdv::library {

// A folder listed as the media scan lists it: only media files are asked for their size.
std::optional<std::vector<platform::DirEntry>> listMediaFolder(const std::string& folder, const MediaFlagSet& flags);

// What reading one MP3 gave, kept for the scan.
struct Mp3ReadResult {
    bool accepted = false;
    const char* refusalText = nullptr;  // written to stderr by the scan when it takes the result
    Mp3Info info;
};

// One folder as a reading thread found it.
struct FolderRead {
    std::vector<platform::DirEntry> entries;
    // The MP3s of `entries` that were read, by their place in `entries`, in order.
    std::vector<std::pair<std::size_t, Mp3ReadResult>> mp3s;

    // The result for entries[index]; null when that file was not read.
    const Mp3ReadResult* mp3At(std::size_t index, std::size_t& cursor) const;
};

class ScanReadAhead {
public:
    // What the reading threads ask, from several threads at once while the scan runs:
    // answers must come from state that nothing changes meanwhile.
    struct Questions {
        // True when the scan will not enter the folder (its time given).
        std::function<bool(const std::string& folder, std::int32_t time)> skipsFolder;
        // True when the scan may take what it knows of the MP3 instead of reading it.
        std::function<bool(const std::string& folder, const std::string& fileName, std::uint64_t size)> knowsMp3;
    };

    // Starts reading the tree under `root` on up to `threads` threads (one at first, more
    // once MP3s are there to read; more again, up to MaxThreadsWhenBehind, while the scan
    // keeps waiting for them). `ask` must outlive this object.
    ScanReadAhead(const std::string& root, const MediaFlagSet& flags, const Questions& ask, unsigned threads);
    // Stops the threads and waits for them.
    ~ScanReadAhead();
    ScanReadAhead(const ScanReadAhead&) = delete;
    ScanReadAhead& operator=(const ScanReadAhead&) = delete;

    // The folder's read, when `now` (the scan's own look at the folder) shows the same
    // folder with the same times as when it was listed; nullopt otherwise (the scan reads
    // it itself). Waits while a thread is reading that folder. Taken once.
    std::optional<FolderRead> take(const std::string& folder, const platform::FileStatus& now);
    // A read the scan took and is done with: the thread that made it frees it, so that
    // freed memory goes back where it came from (a thread's own heap), not to the scan's.
    void giveBack(FolderRead&& read);
    // The scan has listed `folder` itself (take() gave nothing) and found these subfolders
    // (full paths, in order): those not known yet are read ahead of it too.
    void scanListed(const std::string& folder, const std::vector<std::string>& subfolders);

    // Returns once the threads have read all they may for now: nothing is left to read,
    // or as much waits to be taken as they may hold.
    void waitWhileReading();

    // The threads a rebuild reads with: a few, whatever the machine.
    static unsigned defaultThreads();

    // Threads beyond those asked for, up to this many in all, while the scan keeps
    // waiting for folders being read: one more each time it waited for this many
    // folders in a row.
    static constexpr unsigned MaxThreadsWhenBehind = 64;
    static constexpr unsigned BehindBeforeMoreThreads = 2;

    // At most this many folders wait to be taken, and at most about this many entries.
    static constexpr std::size_t MaxWaitingFolders = 64;
    static constexpr std::size_t MaxWaitingEntries = 2048;

private:
    enum class State { Pending, Reading, Ready, Nothing, TakenByScan };
    struct Slot {
        State state = State::Pending;
        std::string order;  // the folder's place in the scan's order: compared as bytes
        platform::FileStatus status;  // as looked at just before it was listed
        // The folders the read descended through to get here, by identity: a link back
        // into one of them is not followed.
        std::vector<platform::FolderIdentity> above;
        FolderRead read;
    };

    void work();
    bool full() const;
    bool halfEmpty() const;
    void addPending(const std::string& folder, std::string order, std::vector<platform::FolderIdentity> above);
    void addSubfolders(const Slot& parent, const std::vector<std::string>& subfolders,
                       const platform::FolderIdentity& parentId);
    void startThreadIfWanted();
    void noteWhetherBehind(bool behind);
    // One folder read outside the lock; false when there is nothing for the scan.
    bool readFolder(const std::string& folder, const std::vector<platform::FolderIdentity>& above,
                    platform::FileStatus& status, FolderRead& read, bool& openedFiles);

    const MediaFlagSet flags_;
    const Questions& ask_;
    const unsigned maxThreads_;
    unsigned threadLimit_;           // maxThreads_, more while the scan is kept waiting
    unsigned foldersBehind_ = 0;     // folders in a row the scan got to before they were read

    std::mutex mutex_;
    std::condition_variable workOrStop_;  // for the threads: a folder to read, room, or the end
    std::condition_variable folderRead_;  // for the scan: a folder it waits for is read
    std::multimap<std::string, std::string> pending_;  // order -> folder, first in the scan's order first
    std::unordered_map<std::string, Slot> slots_;  // by folder, as the scan names it
    std::size_t waitingFolders_ = 0, waitingEntries_ = 0;  // read, not taken yet
    // Set once as much waits as the threads may hold; cleared when half of it is taken.
    bool paused_ = false;
    unsigned reading_ = 0;   // threads reading a folder now
    unsigned running_ = 0;   // threads inside work()
    unsigned started_ = 0;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
    // What the scan is done with, freed by the threads: reads, and the scan's own
    // bookkeeping of folders, which the threads made.
    struct Leftovers {
        std::vector<FolderRead> reads;
        std::vector<decltype(slots_)::node_type> slots;
        std::vector<decltype(pending_)::node_type> pending;
        bool empty() const { return reads.empty() && slots.empty() && pending.empty(); }
    };
    Leftovers leftovers_;
};

}  // namespace tdv::library
