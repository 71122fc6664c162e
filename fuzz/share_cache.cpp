// The share cache loader over a tdvCache.dat holding the input, then the lookups a
// scan makes in what was loaded.
#include "FuzzTempDir.h"

#include "core/Settings.h"
#include "library/LibraryPaths.h"
#include "library/ShareLibrary.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string cacheFile() { return tdv::fuzz::scratchFolder() + "/tdvCache.dat"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tdv::core::SettingsEnvironment env;
    env.programFolder = tdv::fuzz::scratchFolder();
    env.registryRoot = tdv::fuzz::scratchFolder() + "/registry";
    static tdv::core::SettingsStore store(env);
    tdv::core::setAppSettings(&store);
    tdv::library::setDriveSource({[] { return std::vector<std::string>{"/"}; },
                                  [] { return std::vector<std::string>{"/proc"}; }});
    tdv::library::setShareCacheFile(cacheFile());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = cacheFile();
    tdv::fuzz::writeBytes(path, data, size);

    tdv::library::LoadShareCache();
    tdv::library::ShareCache* cache = tdv::library::currentShareCache();
    if (!cache) std::abort();  // a library exists after every load

    // What was loaded is written back unchanged.
    const std::string bytes = cache->serialize();
    auto again = tdv::library::ShareCache::deserialize(bytes);
    if (!again || again->serialize() != bytes) std::abort();

    std::vector<std::pair<std::string, std::int32_t>> folders;
    for (const auto& p : cache->paths) {
        folders.emplace_back(p->folder, p->folderTime);
        for (const auto& m : p->mp3s) (void)tdv::library::FindMp3Anywhere(m->fileName, m->fileSize);
        for (const auto& m : p->media) (void)tdv::library::FindMediaAnywhere(m->fileName, m->fileSize);
    }
    // A changed folder time drops the record (an unchanged one would report the subtree
    // to the share-list upload, which needs the service).
    for (const auto& [folder, time] : folders) (void)tdv::library::CheckFolder(folder, time ^ 1);
    tdv::library::AbandonShareCache();
    return 0;
}
