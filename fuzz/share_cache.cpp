// The share cache loader over a tdvCache.dat holding the input, then the lookups a
// scan makes in what was loaded.
#include "FuzzTempDir.h"

#include "core/SessionValues.h"
#include "core/Settings.h"
#include "library/ShareLibrary.h"
#include "platform/Clock.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string cacheFile() { return tdv::fuzz::scratchFolder() + "/tdvCache.dat"; }

tdv::library::ShareLibrary& library() {
    tdv::core::SettingsEnvironment env;
    env.programFolder = tdv::fuzz::scratchFolder();
    env.registryRoot = tdv::fuzz::scratchFolder() + "/registry";
    static tdv::core::SettingsStore store(env);
    static tdv::core::SessionValues loggedOut;  // nothing a lookup reports is posted
    static tdv::library::ShareLibrary library({store, loggedOut, tdv::platform::systemClock(), nullptr,
                                               {[] { return std::vector<std::string>{"/"}; },
                                                [] { return std::vector<std::string>{"/proc"}; }},
                                               cacheFile()});
    return library;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    library();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = cacheFile();
    tdv::fuzz::writeBytes(path, data, size);

    tdv::library::ShareCacheStore& store = library().cache();
    store.LoadShareCache();
    tdv::library::ShareCache* cache = store.currentShareCache();
    if (!cache) std::abort();  // a library exists after every load

    // What was loaded is written back unchanged.
    const std::string bytes = cache->serialize();
    auto again = tdv::library::ShareCache::deserialize(bytes);
    if (!again || again->serialize() != bytes) std::abort();

    std::vector<std::pair<std::string, std::int32_t>> folders;
    for (const auto& p : cache->paths) {
        folders.emplace_back(p->folder, p->folderTime);
        for (const auto& m : p->mp3s) (void)store.FindMp3Anywhere(m->fileName, m->fileSize);
        for (const auto& m : p->media) (void)store.FindMediaAnywhere(m->fileName, m->fileSize);
    }
    // A changed folder time drops the record (an unchanged one would report the subtree
    // to the share-list upload, which needs the service).
    for (const auto& [folder, time] : folders) (void)store.CheckFolder(folder, time ^ 1);
    store.AbandonShareCache();
    return 0;
}
