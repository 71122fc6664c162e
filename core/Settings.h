#pragma once
// The settings store: sixteen text values under the registry key
// "Software\Tolvane\Dovrel", the snapshot all registry reads and writes go
// through, the first run, and the lists derived from the settings.
#include "core/SessionValues.h"
#include "core/UiInterfaces.h"

#include "platform/Sync.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tdv::core {

inline constexpr const char* SettingsKeyPath = "Software\\Tolvane\\Dovrel";
inline constexpr std::size_t MaxSettingLength = 511;
inline constexpr std::size_t MaxPasswordLength = 31;

struct Settings {
    std::string ConnType;
    std::string DloadDir;
    std::string UloadDir;
    std::string TolverID;
    std::string TolverPW;  // in clear in memory
    bool AlwaysAsk = true;
    bool ShareAll = true;
    bool MP3s = true;
    bool Sounds = true;
    bool Images = false;
    bool Video = true;
    int SimulX = 3;
    bool ChatAccept = true;
    bool LoadWithWindows = true;
    std::string UloadAllDir;
    std::string UloadAllDirTypes;
};

// Index order of the sixteen settings: the order of every read, write and comparison.
enum SettingIndex {
    kConnType, kDloadDir, kUloadDir, kTolverID, kTolverPW, kAlwaysAsk, kShareAll, kMP3s,
    kSounds, kImages, kVideo, kSimulX, kChatAccept, kLoadWithWindows, kUloadAllDir,
    kUloadAllDirTypes, kSettingCount
};

// What a change of a setting asks for when the options are compared (CompareSettings).
enum class SettingEffect { None, TellService, RebuildLibrary, Chat };

// One setting: its value name, where it lives in Settings, and what a change means. The
// load, save and compare code walks the table, so each setting is named once.
struct SettingField {
    const char* name;
    std::string Settings::*text = nullptr;  // exactly one of the three is set
    bool Settings::*flag = nullptr;
    int Settings::*number = nullptr;
    SettingEffect effect = SettingEffect::None;
};
extern const std::array<SettingField, kSettingCount> SettingFields;  // in SettingIndex order
extern const std::array<const char*, kSettingCount> SettingNames;

using SettingsSnapshot = std::array<std::string, kSettingCount>;  // stored text form, password in clear

// Splits at ';', trimming each part; empty parts stay as empty entries.
std::vector<std::string> splitSettingList(const std::string& text);

// The password form: bytes scrambled with ScrambleKeyB, decimals joined by ",".
std::string encodePassword(const std::string& clear);
std::string decodePassword(const std::string& stored);  // cut to MaxPasswordLength

// Checks a value typed into the options dialog: an error text, empty when the value is fine.
std::string validateSettingInput(SettingIndex index, const std::string& value);

// One immutable copy of the settings and the lists derived from them. Threads other than
// the one editing the store read only these; an edit publishes a new one whole.
struct SettingsView {
    Settings settings;
    std::vector<std::string> SharedFolders;
    std::vector<std::string> AllFilesFolders;
    std::vector<std::string> ExcludedTypes;
    std::array<bool, 4> MediaFlags{};  // MP3s, Sounds, Video, Images
};

struct SettingsEnvironment {
    std::string programFolder;
    std::string registryRoot;
    std::function<std::vector<std::string>()> driveList;  // drive roots, "/" first
    // The options dialog on a first run without an init file; null until it exists, in
    // which case the first run derives and saves the settings itself.
    std::function<void()> showOptionsDialog;
    // Told the connection type, member id and password each time the settings are derived,
    // for the next login; none where nothing logs in.
    SessionValues* session = nullptr;
};

class SettingsStore {
public:
    explicit SettingsStore(SettingsEnvironment env);

    // The published settings: safe from any thread, never changes under the reader.
    std::shared_ptr<const SettingsView> current() const;
    // Edits the working copy below under the store's lock and publishes the result; for
    // edits from any thread (a finished download adding its folder to the shares).
    void update(const std::function<void(SettingsStore&)>& edit);
    // Publishes the working copy as it stands (after editing it in place under lock()).
    void publish();
    // Guards the working copy. Start-up (before any worker runs) and the options dialog edit
    // it; every operation below takes it and publishes when it changed something.
    platform::RecursiveLock& lock() const { return lock_; }

    // The working copy.
    Settings settings;
    SettingsSnapshot snapshot;

    // Derived values, rebuilt by DeriveSettings / ParseExcludedTypes.
    std::vector<std::string> SharedFolders;
    std::vector<std::string> AllFilesFolders;
    std::vector<std::string> ExcludedTypes;
    std::array<bool, 4> MediaFlags{};  // MP3s, Sounds, Video, Images
    std::atomic<bool> LibraryRebuild{false};  // set by CompareSettings, taken by the next rebuild

    // Outputs of CompareSettings.
    bool TellService = false;
    bool ChatChanged = false;

    void LoadSettings();  // once per store; a second call does nothing
    void SnapshotSettings();
    void ApplySnapshot();
    bool ReadRegistrySettings();
    bool WriteRegistrySettings();
    void SaveSettings();
    void DeriveSettings();  // also sets the session identity (ConnectionSpeed, memberName, memberPassword)
    void ParseExcludedTypes();
    bool CompareSettings();
    void WritePortNum(unsigned port);

    // Values the windows keep between runs (their place, size and column widths), stored
    // beside the settings under names of their own; nullopt when none is stored yet.
    std::optional<std::string> ReadWindowValue(const std::string& name) const;
    bool WriteWindowValue(const std::string& name, const std::string& value) const;

    // The defaults' DloadDir: the program folder's "Downloads/" subfolder.
    std::string defaultDownloadFolder() const;
    const SettingsEnvironment& environment() const { return env_; }

private:
    bool ReadInitFile(const std::string& path);
    SettingsEnvironment env_;
    bool loaded_ = false;
    mutable platform::RecursiveLock lock_;
    mutable std::mutex publishedMutex_;
    std::shared_ptr<const SettingsView> published_;
};

// The process-wide store, created by start-up.
SettingsStore& appSettings();
void setAppSettings(SettingsStore* store);

}  // namespace tdv::core
