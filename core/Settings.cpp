/*
 * Loads, derives, compares and saves the program's settings, and hands other threads finished
 * copies of them. Values travel from the registry key into the text snapshot, from there into the
 * typed settings, and then into the derived lists; saving goes back through the snapshot. That
 * fixes the order of calls: snapshot before writing, apply after reading, derive after applying.
 * Edits happen on one working copy under a recursive lock, so these methods can call each other
 * while holding it. Readers take the last published view and never touch the working copy.
 */
#include "core/Settings.h"

#include "core/FolderList.h"
#include "core/History.h"
#include "core/SessionValues.h"
#include "platform/Deployment.h"
#include "platform/DriveList.h"
#include "platform/Files.h"
#include "platform/RegistryStore.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace tdv::core {

namespace {

// Not owned: whoever set it must set null before destroying the store.
SettingsStore* currentStore = nullptr;

const char* flagText(bool on) { return on ? "1" : "0"; }
// Only the exact text "1" is true; an empty text or "true" reads as false.
bool flagValue(const std::string& text) { return text == "1"; }

// Leading decimal digits; none gives 0. Saturates instead of overflowing.
int leadingNumber(const std::string& text) {
    long long value = 0;
    for (unsigned char c : text) {
        if (!std::isdigit(c)) break;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value never exceeds ten times INT_MAX plus 9 and the long
        // long cannot overflow. "12ab" gives 12, "-5" gives 0.
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

// The number is the fallback branch, so a table entry with neither text nor flag must have its
// number pointer set.
SettingsSnapshot textsOf(const Settings& s) {
    SettingsSnapshot t;
    for (std::size_t i = 0; i < SettingFields.size(); ++i) {
        const SettingField& f = SettingFields[i];
        if (f.text) t[i] = s.*f.text;
        else if (f.flag) t[i] = flagText(s.*f.flag);
        else t[i] = std::to_string(s.*f.number);
    }
    return t;
}

// The snapshot holds the password in clear, so each write to the key has to pass through here.
std::string storedForm(SettingIndex index, const std::string& text) {
    return index == kTolverPW ? encodePassword(text) : text;
}

// The first free name of "<key>.unreadable", "<key>.unreadable.2", ...: an earlier
// unreadable original is never replaced.
std::string unreadableKeyName(const std::string& keyFile) {
    const std::string base = keyFile + ".unreadable";
    if (!platform::fileExists(base)) return base;
    // With ".unreadable" and ".unreadable.2" both taken, the result ends in ".unreadable.3".
    for (int n = 2;; ++n) {
        const std::string name = base + "." + std::to_string(n);
        if (!platform::fileExists(name)) return name;
    }
}

// A folder shared twice would be scanned and listed twice: every list keeps each folder once,
// whichever spelling (trailing '/', doubled '/') put it there again.
void foldRepeatedFolders(Settings& s) {
    s.UloadDir = withoutRepeatedFolders(s.UloadDir);
    s.UloadAllDir = withoutRepeatedFolders(s.UloadAllDir);
}

std::string cut(std::string text, std::size_t max) {
    if (text.size() > max) text.resize(max);
    return text;
}

}  // namespace

SettingsStore::SettingsStore(SettingsEnvironment env)
    : env_(std::move(env)), published_(std::make_shared<const SettingsView>()) {
    // Replaces the blank view with one built from the working copy, so current() has a view to
    // return from the start.
    publish();
}

// Takes only the short mutex, so a reader does not wait while lock_ is held during file work. The
// returned pointer keeps its view alive after a newer one is published.
std::shared_ptr<const SettingsView> SettingsStore::current() const {
    std::lock_guard<std::mutex> g(publishedMutex_);
    return published_;
}

void SettingsStore::publish() {
    platform::LockGuard g(lock_);
    auto view = std::make_shared<SettingsView>();
    view->settings = settings;
    view->SharedFolders = SharedFolders;
    view->AllFilesFolders = AllFilesFolders;
    view->ExcludedTypes = ExcludedTypes;
    view->MediaFlags = MediaFlags;
    // Taken last and only for the swap. The order is lock_ first, then this mutex; taking them the
    // other way round elsewhere could deadlock.
    std::lock_guard<std::mutex> p(publishedMutex_);
    published_ = std::move(view);
}

void SettingsStore::update(const std::function<void(SettingsStore&)>& edit) {
    platform::LockGuard g(lock_);
    edit(*this);
    publish();
}

std::string SettingsStore::defaultDownloadFolder() const {
    std::string folder = env_.programFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // A program folder of "/" would otherwise give "//Downloads/".
    if (folder == "/") folder.clear();
    return folder + "/Downloads/";
}

// Folds the live lists too, so settings and snapshot agree and the folding itself does not show up
// as a change in CompareSettings.
void SettingsStore::SnapshotSettings() {
    platform::LockGuard g(lock_);
    foldRepeatedFolders(settings);
    snapshot = textsOf(settings);
}

// The reverse of textsOf. The derived lists still reflect the earlier settings until
// DeriveSettings and ParseExcludedTypes run.
void SettingsStore::ApplySnapshot() {
    platform::LockGuard g(lock_);
    for (std::size_t i = 0; i < SettingFields.size(); ++i) {
        const SettingField& f = SettingFields[i];
        if (f.text) settings.*f.text = snapshot[i];
        else if (f.flag) settings.*f.flag = flagValue(snapshot[i]);
        else settings.*f.number = leadingNumber(snapshot[i]);
    }
    foldRepeatedFolders(settings);
    publish();
}

// Fills only the snapshot; settings stay as they are until ApplySnapshot. The snapshot must
// already hold usable values, because they stand in for those the key lacks.
bool SettingsStore::ReadRegistrySettings() {
    platform::LockGuard g(lock_);
    platform::RegistryKey key(env_.registryRoot, SettingsKeyPath);
    if (!key.open()) return false;
    // Values missing from the key are filled from memory, all in one rewrite of the key.
    std::map<std::string, std::string> missing;
    for (int i = 0; i < kSettingCount; ++i) {
        auto index = static_cast<SettingIndex>(i);
        if (auto value = key.get(SettingNames[i])) {
            snapshot[i] = index == kTolverPW ? decodePassword(*value) : cut(*value, MaxSettingLength);
        } else {
            missing[SettingNames[i]] = storedForm(index, snapshot[i]);
        }
    }
    if (!missing.empty()) key.setAll(missing);
    key.close();
    return true;
}

// Writes the snapshot, not the live settings, so an edit is stored only after SnapshotSettings.
bool SettingsStore::WriteRegistrySettings() {
    platform::LockGuard g(lock_);
    platform::RegistryKey key(env_.registryRoot, SettingsKeyPath);
    if (!key.open()) return false;
    std::map<std::string, std::string> values;
    for (int i = 0; i < kSettingCount; ++i)
        values[SettingNames[i]] = storedForm(static_cast<SettingIndex>(i), snapshot[i]);
    // One atomic rewrite: a failed write leaves the previous key whole.
    bool written = key.setAll(values);
    key.close();
    return written;
}

void SettingsStore::SaveSettings() {
    platform::LockGuard g(lock_);
    SnapshotSettings();
    WriteRegistrySettings();
}

void SettingsStore::DeriveSettings() {
    platform::LockGuard g(lock_);
    Settings& s = settings;
    // A configured folder that no longer exists is replaced by the default as well, not just an
    // empty one.
    if (s.DloadDir.empty() || !platform::fileExists(s.DloadDir)) {
        s.DloadDir = defaultDownloadFolder();
        platform::makeDirectories(s.DloadDir);  // failure shows later, when a download needs it
    }
    if (s.UloadDir.empty()) {
        // ShareAll counts only while UloadDir is empty. Roots "/" and "/mnt" become "/; /mnt".
        if (s.ShareAll) {
            std::vector<std::string> roots = env_.driveList ? env_.driveList() : platform::driveList();
            for (const auto& root : roots) {
                if (!s.UloadDir.empty()) s.UloadDir += "; ";
                s.UloadDir += root;
            }
        } else {
            s.UloadDir = s.DloadDir;
        }
    }
    foldRepeatedFolders(s);
    // The download folder is always shared: "/music" with downloads in "/dl/" becomes "/music;
    // /dl/". This must precede the split below, or SharedFolders would lack it.
    if (!folderListHolds(s.UloadDir, s.DloadDir))
        s.UloadDir = s.UloadDir.empty() ? s.DloadDir : s.UloadDir + "; " + s.DloadDir;
    SharedFolders = splitSettingList(s.UloadDir);
    AllFilesFolders = splitSettingList(s.UloadAllDir);

    if (s.ConnType.empty()) s.ConnType = "Dunno";
    // Id and password are replaced as a pair, so a lone id is dropped too.
    if (s.TolverID.empty() || s.TolverPW.empty()) {
        s.TolverID = "Visitor";
        s.TolverPW = platform::deployment()->GuestPassword;
    }
    if (env_.session) env_.session->setIdentity({s.ConnType, s.TolverID, s.TolverPW});
    // Video comes before Images here, the reverse of SettingIndex, so those indexes do not fit
    // this array.
    MediaFlags = {s.MP3s, s.Sounds, s.Video, s.Images};
    publish();
}

void SettingsStore::ParseExcludedTypes() {
    platform::LockGuard g(lock_);
    ExcludedTypes = splitSettingList(settings.UloadAllDirTypes);
    publish();
}

// Needs the snapshot to hold the texts from before the edit, so call it before SnapshotSettings or
// SaveSettings. LibraryRebuild is not reset here, so a rebuild requested by an earlier comparison
// stays pending.
bool SettingsStore::CompareSettings() {
    platform::LockGuard g(lock_);
    TellService = false;
    ChatChanged = false;
    const SettingsSnapshot now = textsOf(settings);
    bool changed = false;
    for (int i = 0; i < kSettingCount; ++i) {
        if (now[i] == snapshot[i]) continue;
        switch (SettingFields[i].effect) {
        case SettingEffect::TellService:
            TellService = true;
            return true;
        case SettingEffect::RebuildLibrary:
            TellService = true;
            LibraryRebuild = true;
            return true;
        case SettingEffect::Chat:
            ChatChanged = true;
            changed = true;
            break;
        case SettingEffect::None:
            changed = true;
            break;
        }
    }
    return changed;
}

// Goes straight to the key, past settings and snapshot.
void SettingsStore::WritePortNum(unsigned port) {
    platform::RegistryKey key(env_.registryRoot, SettingsKeyPath);
    if (!key.open()) return;
    key.set("PortNum", std::to_string(port));
    key.close();
}

void SettingsStore::LoadSettings() {
    if (loaded_) return;
    // Set before the work, so a call made from within the options dialog returns at once.
    loaded_ = true;
    // A process killed while it rewrote the key leaves its temp file; this instance holds
    // the single-instance lock, so no other write of the key can be running.
    platform::removeAtomicWriteLeftovers(platform::RegistryKey(env_.registryRoot, SettingsKeyPath).filePath());

    // Puts the defaults in the snapshot, from which ReadRegistrySettings fills missing values.
    SnapshotSettings();
    if (ReadRegistrySettings()) {
        ApplySnapshot();
        DeriveSettings();
        ParseExcludedTypes();
        return;
    }

    // First run. A key file that exists but cannot be read is moved aside (kept for the
    // user), or every later save would fail on it and every start would be a first run.
    platform::RegistryKey key(env_.registryRoot, SettingsKeyPath);
    if (key.exists()) platform::renameFile(key.filePath(), unreadableKeyName(key.filePath()));
    key.create();
    const std::string initFile = platform::joinPath(env_.programFolder, "tdvInit.txt");
    if (platform::fileExists(initFile)) {
        // With ShareAll off, an empty UloadDir becomes the download folder instead of the drive
        // roots.
        settings.ShareAll = false;
        ReadInitFile(initFile);
        SnapshotSettings();
        WriteRegistrySettings();
        DeriveSettings();
        ParseExcludedTypes();
        platform::removeFile(initFile);
        return;
    }

    Prompts* ui = prompts();
    // Without prompts the answer counts as yes, and ShareAll keeps its default of true.
    const bool scan = ui == nullptr || ui->askScanYesNo();
    if (!scan) {
        settings.ShareAll = false;
        // Stored before the dialog opens, so the refusal does not depend on what happens there.
        SaveSettings();
    }
    if (env_.showOptionsDialog) {
        env_.showOptionsDialog();
    } else {
        // Deriving comes before saving here, so the key receives the chosen folders and identity,
        // not the empty defaults.
        DeriveSettings();
        ParseExcludedTypes();
        SaveSettings();
    }
}

SettingsStore& appSettings() {
    if (currentStore == nullptr) {
        std::fputs("settings used before start-up created them\n", stderr);
        std::abort();
    }
    return *currentStore;
}

void setAppSettings(SettingsStore* store) { currentStore = store; }

}  // namespace tdv::core
