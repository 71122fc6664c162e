/*
 * Forwards the session's library steps to installed hooks, falling back to a fixed result when a
 * hook is absent. Each call works on its own copy of the hooks, taken under the mutex.
 */
#include "service/LibrarySeam.h"

#include "service/ServiceFlags.h"

#include <mutex>

namespace tdv::service {

namespace {
std::mutex seamMutex;
LibraryHooks hooks;

// Copied so that a slow hook doesn't hold the lock and may itself call setLibraryHooks.
LibraryHooks current() {
    std::lock_guard<std::mutex> lock(seamMutex);
    return hooks;
}
}  // namespace

void setLibraryHooks(LibraryHooks h) {
    std::lock_guard<std::mutex> lock(seamMutex);
    hooks = std::move(h);
}

void rebuildLibrary() {
    if (auto h = current(); h.rebuildLibrary) h.rebuildLibrary();
}

bool uploadShareList() {
    auto h = current();
    return h.uploadShareList ? h.uploadShareList() : true;
}

int sharedFileCount() {
    auto h = current();
    return h.sharedFileCount ? h.sharedFileCount() : 0;
}

void SendLeechReport(bool sharesNothing) {
    setLeechMode(sharesNothing);
    if (auto h = current(); h.sendLeechReport) h.sendLeechReport(sharesNothing);
}

void shareFolder(const std::string& folder) {
    if (auto h = current(); h.shareFolder) h.shareFolder(folder);
}

}  // namespace tdv::service
