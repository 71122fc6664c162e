#pragma once
// A share library of its own for each library test: settings in a temp program folder,
// session values logged in, a manual clock, scripted prompts, a drive list the test
// chooses and the cache file in the temp folder.
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "library/ShareLibrary.h"
#include "support/FakeUi.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tdv::test {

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

class LibraryTestEnv {
public:
    explicit LibraryTestEnv(std::vector<std::string> driveRoots = {})
        : store_(core::SettingsEnvironment{dir_.file("home"), dir_.file("registry"), nullptr, nullptr}),
          driveRoots_(std::move(driveRoots)),
          library_(collaborators(&prompts_)) {
        std::filesystem::create_directories(dir_.file("home"));
        store_.MediaFlags = {true, true, true, true};
        store_.publish();
        values_.setLoggedOut(false);
        values_.setSessionUserId("U42");
        values_.setIdentity({"56k", "alice", ""});
    }

    // This environment's collaborators, for a second library over them.
    library::ShareLibraryCollaborators collaborators(core::Prompts* prompts) {
        library::DriveSource drives{[this] { return currentDrives().first; },
                                    [this] { return currentDrives().second; }};
        return {store_, values_, clock_, prompts, std::move(drives), cacheFile()};
    }

    void setDrives(std::vector<std::string> roots, std::vector<std::string> excluded = {}) {
        std::lock_guard<std::mutex> g(drivesMutex_);
        driveRoots_ = std::move(roots);
        excludedMounts_ = std::move(excluded);
    }

    library::ShareLibrary& library() { return library_; }
    core::SettingsStore& settings() { return store_; }
    core::SessionValues& values() { return values_; }
    FakePrompts& prompts() { return prompts_; }
    const TempDir& dir() const { return dir_; }
    std::string path(const std::string& rel) const { return dir_.file(rel); }
    std::string cacheFile() const { return library::shareCacheFileIn(dir_.file("home")); }

    // Both batches emptied without a post (as a logout does), then logged in again.
    void emptyBatches() {
        values_.setLoggedOut(true);
        library_.UploadShareList(library::UploadBoth);
        values_.setLoggedOut(false);
    }

    library::Mp3Entries pendingMp3s() { return library_.batches().pendingMp3s(); }
    library::OtherEntries pendingOthers() { return library_.batches().pendingOthers(); }
    // The pending entries of both batches as "folder/name", MP3s first.
    std::vector<std::string> pendingEntries() {
        std::vector<std::string> out;
        auto add = [&](const std::string& names, const std::string& paths, int count) {
            const auto n = splitBar(names), p = splitBar(paths);
            for (std::size_t i = 0; i < n.size() && static_cast<int>(i) < count; ++i) out.push_back(p[i] + "/" + n[i]);
        };
        const library::Mp3Entries mp3s = pendingMp3s();
        add(mp3s.Name, mp3s.Path, mp3s.count);
        const library::OtherEntries others = pendingOthers();
        add(others.Name, others.Path, others.count);
        return out;
    }

private:
    std::pair<std::vector<std::string>, std::vector<std::string>> currentDrives() {
        std::lock_guard<std::mutex> g(drivesMutex_);
        return {driveRoots_, excludedMounts_};
    }

    TempDir dir_;
    core::SettingsStore store_;
    core::SessionValues values_;
    ManualClock clock_;
    FakePrompts prompts_;
    std::mutex drivesMutex_;
    std::vector<std::string> driveRoots_;
    std::vector<std::string> excludedMounts_;
    library::ShareLibrary library_;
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

}  // namespace tdv::test
