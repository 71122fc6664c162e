// The first-run init file "tdvInit.txt", read by SettingsStore::LoadSettings from the
// program folder when the settings key does not exist yet.
#include "FuzzTempDir.h"

#include "core/Settings.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

tdv::core::SettingsEnvironment environment() {
    tdv::core::SettingsEnvironment env;
    env.programFolder = tdv::fuzz::scratchFolder();
    env.registryRoot = tdv::fuzz::scratchFolder() + "/registry";
    env.driveList = [] { return std::vector<std::string>{"/"}; };
    return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tdv::core::SettingsEnvironment env = environment();
    static const std::string initFile = env.programFolder + "/tdvInit.txt";
    static const std::string keyFile = env.registryRoot + "/Software/Tolvane/Dovrel.reg";

    std::error_code ec;
    std::filesystem::remove(keyFile, ec);  // every input is a first run
    tdv::fuzz::writeBytes(initFile, data, size);

    tdv::core::SettingsStore first(env);
    first.LoadSettings();
    if (std::filesystem::exists(initFile)) std::abort();  // read once, then gone

    // The next start reads back exactly what the first run saved.
    tdv::core::SettingsStore next(env);
    next.LoadSettings();
    if (next.snapshot != first.snapshot) std::abort();
    return 0;
}
