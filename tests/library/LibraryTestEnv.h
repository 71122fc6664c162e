#pragma once
// A process state for library tests: settings in a temp program folder, an injected
// drive list, the cache file in the temp folder, empty batches, logged in.
#include "core/Settings.h"
#include "core/SessionValues.h"
#include "library/LibraryPaths.h"
#include "library/ShareBatches.h"
#include "library/ShareLibrary.h"
#include "library/VisitedFolders.h"
#include "platform/Deployment.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace tdv::test {

inline void emptyBatches() {
    core::session().setLoggedOut(true);
    library::UploadShareList(library::UploadBoth);  // logged out: empties both
}

class LibraryTestEnv {
public:
    explicit LibraryTestEnv(std::vector<std::string> driveRoots = {})
        : store_(core::SettingsEnvironment{dir_.file("home"), dir_.file("registry"), nullptr, nullptr}) {
        std::filesystem::create_directories(dir_.file("home"));
        core::setAppSettings(&store_);
        store_.MediaFlags = {true, true, true, true};
        store_.publish();
        setDrives(std::move(driveRoots));
        library::setShareCacheFile(cacheFile());
        core::session().reset();
        emptyBatches();
        core::session().setLoggedOut(false);
        core::session().setSessionUserId("U42");
        core::session().setIdentity({"56k", "alice", ""});
        library::SharedFileCount() = 0;
        library::VisitedFolders().clear();
    }
    ~LibraryTestEnv() {
        emptyBatches();
        library::setShareCacheFile("");
        library::setDriveSource({});
        core::session().reset();
        core::setAppSettings(nullptr);
    }

    void setDrives(std::vector<std::string> roots, std::vector<std::string> excluded = {}) {
        library::setDriveSource({[roots] { return roots; }, [excluded] { return excluded; }});
    }

    core::SettingsStore& settings() { return store_; }
    const TempDir& dir() const { return dir_; }
    std::string path(const std::string& rel) const { return dir_.file(rel); }
    std::string cacheFile() const { return dir_.file("home/tdvCache.dat"); }

private:
    TempDir dir_;
    core::SettingsStore store_;
};

// Runs `work` on a thread of its own; true when it ends within a generous bound. When it
// does not, each FIFO is opened for writing and closed at once, which ends a read waiting
// on it, so the thread can still be joined.
inline bool endsWithoutWaitingOn(const std::vector<std::string>& fifos, const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
    for (const std::string& fifo : fifos) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    done.wait();
    return false;
}

inline std::vector<std::string> splitBar(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t bar = text.find('|', pos);
        out.push_back(text.substr(pos, bar - pos));
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return out;
}

// The pending entries of both batches as "folder|name" pairs, MP3s first.
inline std::vector<std::string> pendingEntries() {
    std::vector<std::string> out;
    {
        auto& b = library::mp3Batch();
        platform::LockGuard g(b.lock);
        auto names = splitBar(b.Name), paths = splitBar(b.Path);
        for (std::size_t i = 0; i < names.size() && static_cast<int>(i) < b.count; ++i)
            out.push_back(paths[i] + "/" + names[i]);
    }
    {
        auto& b = library::otherBatch();
        platform::LockGuard g(b.lock);
        auto names = splitBar(b.Name), paths = splitBar(b.Path);
        for (std::size_t i = 0; i < names.size() && static_cast<int>(i) < b.count; ++i)
            out.push_back(paths[i] + "/" + names[i]);
    }
    return out;
}

}  // namespace tdv::test
