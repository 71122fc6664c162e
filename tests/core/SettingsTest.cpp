/*
 * Checks SettingsStore and its helpers, from text forms up to a complete load. LoadSettings takes
 * its values from the registry key, from an init file or from the first-run question, and
 * derivation then fills in folders, identity and media flags. A text snapshot sits between the
 * settings and the key: SnapshotSettings fills it, ApplySnapshot turns it back into settings, and
 * CompareSettings measures changes against it. Fixture tests work in their own temporary folder
 * and registry root, while the deployment and the prompts are process-wide and have to be reset.
 */
#include "core/FolderList.h"
#include "core/History.h"
#include "core/Scrambler.h"
#include "core/SessionValues.h"
#include "core/Settings.h"

#include "platform/Deployment.h"
#include "platform/RegistryStore.h"
#include "support/FakeUi.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <vector>

namespace tdv::core {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
    // Binary mode keeps byte comparisons exact. A file that cannot be opened gives an empty text
    // instead of an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& data) {
    // Replaces the whole content without going through RegistryKey, so tests can also store bytes
    // that a key cannot be read from.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The deployment is process-wide and one test changes its guest password, so each fixture
        // test starts from the defaults.
        platform::setDeployment(platform::Deployment::defaults());
        home = dir.path() + "/home";
        fs::create_directories(home);
        env.programFolder = home;
        env.registryRoot = dir.path() + "/registry";
        // A fixed list in place of the machine's own drives, so the derived share texts can be
        // compared exactly.
        env.driveList = [] { return std::vector<std::string>{"/", "/mnt/data"}; };
        // Derivation writes the resulting identity here, where the tests read it back.
        env.session = &sessionValues;
    }
    // The prompts are locals of the test bodies, so their registration must not outlive the test.
    void TearDown() override { setPrompts(nullptr); }

    // Gives a new, unopened key on each call; it has to be opened before values are read from it.
    platform::RegistryKey key() const { return platform::RegistryKey(env.registryRoot, SettingsKeyPath); }

    // The key's values as stored (TolverPW in its scrambled form).
    std::map<std::string, std::string> stored() const {
        auto k = key();
        std::map<std::string, std::string> out;
        // An absent or unreadable key gives an empty map. Values the key lacks are left out below,
        // so the size of the map counts what was really stored.
        if (!k.open()) return out;
        for (const char* name : SettingNames)
            if (auto v = k.get(name)) out[name] = *v;
        // PortNum lives in the same key but is not one of SettingNames, so it is fetched
        // separately.
        if (auto v = k.get("PortNum")) out["PortNum"] = *v;
        return out;
    }

    // An empty map leaves a key that exists but holds no values. A failed ASSERT ends just this
    // helper, not the test that called it.
    void createKeyWith(const std::map<std::string, std::string>& values) {
        auto k = key();
        ASSERT_TRUE(k.create());
        ASSERT_TRUE(k.open());
        if (!values.empty()) {
            ASSERT_TRUE(k.setAll(values));
        }
    }

    // Ends in '/', as the default download folder does; the expected texts are compared character
    // by character.
    std::string downloads() const { return home + "/Downloads/"; }

    test::TempDir dir;
    std::string home;
    SessionValues sessionValues;
    SettingsEnvironment env;
};

// ---- text forms -------------------------------------------------------------------------

TEST(SettingsList, SplitsAtSemicolonsKeepingEmptyEntries) {
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    };
    // A separator closes an entry, so nothing after the last one adds nothing: "a;;b;" gives a, an
    // empty entry and b, and ";" gives a single empty entry. In "a; " a blank follows the
    // separator; it counts as a second entry and is then trimmed to an empty text.
    const std::vector<Case> cases = {
        {"a;;b;", {"a", "", "b"}},
        {"", {}},
        {"a", {"a"}},
        {" /music ;  /video  ", {"/music", "/video"}},
        {";", {""}},
        {"a; ", {"a", ""}},
        {"/; /mnt/data; /home/x/Downloads/", {"/", "/mnt/data", "/home/x/Downloads/"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitSettingList(c.text), c.parts) << c.text;
}

TEST(SettingsList, NamesAreInTableOrder) {
    // The constants index both SettingNames and the snapshot. If the two orders drifted apart,
    // values would be stored under the wrong names.
    EXPECT_STREQ(SettingNames[kConnType], "ConnType");
    EXPECT_STREQ(SettingNames[kTolverPW], "TolverPW");
    EXPECT_STREQ(SettingNames[kSimulX], "SimulX");
    EXPECT_STREQ(SettingNames[kUloadAllDirTypes], "UloadAllDirTypes");
}

TEST(SettingsPassword, StoredAsScrambledDecimalsJoinedByComma) {
    platform::setDeployment(platform::Deployment::defaults());
    const auto& k = platform::deployment()->ScrambleKeyB;
    // Each password byte is XORed with the key byte at the same position and written in decimal.
    const std::string expected = std::to_string('a' ^ k[0]) + "," + std::to_string('b' ^ k[1]) + "," +
                                 std::to_string('c' ^ k[2]);
    EXPECT_EQ(encodePassword("abc"), expected);
    EXPECT_EQ(decodePassword(expected), "abc");
    EXPECT_EQ(encodePassword(""), "");
    EXPECT_EQ(decodePassword(""), "");
    const std::string twelve = "longer pass!";
    EXPECT_EQ(decodePassword(encodePassword(twelve)), twelve);  // key wraps after ten bytes
    // Forty characters go in and 31 come back, because the password limit applies on the round
    // trip.
    EXPECT_EQ(decodePassword(encodePassword(std::string(40, 'p'))), std::string(31, 'p'));
}

TEST(SettingsValidation, LimitsForTheOptionsDialog) {
    // An empty result means the input is accepted. The limits are inclusive: 31 and 511 characters
    // pass, 32 and 512 return the message.
    EXPECT_EQ(validateSettingInput(kTolverPW, std::string(31, 'x')), "");
    EXPECT_EQ(validateSettingInput(kTolverPW, std::string(32, 'x')), "The password can be at most 31 characters long.");
    EXPECT_EQ(validateSettingInput(kUloadDir, std::string(511, 'x')), "");
    EXPECT_EQ(validateSettingInput(kUloadDir, std::string(512, 'x')), "This value can be at most 511 characters long.");
    EXPECT_EQ(validateSettingInput(kTolverID, ""), "");
}

// ---- snapshot and derivation ------------------------------------------------------------

TEST_F(SettingsTest, SnapshotAndApplyUseFlagAndNumberTexts) {
    SettingsStore store(env);
    store.SnapshotSettings();
    EXPECT_EQ(store.snapshot[kAlwaysAsk], "1");
    EXPECT_EQ(store.snapshot[kImages], "0");
    EXPECT_EQ(store.snapshot[kSimulX], "3");

    store.snapshot[kShareAll] = "yes";  // only "1" is on
    store.snapshot[kImages] = "1";
    // The number is taken from the leading digits and the words behind it are ignored. A text
    // without digits, as below, gives 0.
    store.snapshot[kSimulX] = "7 at a time";
    store.snapshot[kTolverPW] = "pw";
    store.ApplySnapshot();
    EXPECT_FALSE(store.settings.ShareAll);
    EXPECT_TRUE(store.settings.Images);
    EXPECT_EQ(store.settings.SimulX, 7);
    EXPECT_EQ(store.settings.TolverPW, "pw");
    store.snapshot[kSimulX] = "many";
    store.ApplySnapshot();
    EXPECT_EQ(store.settings.SimulX, 0);
    // Twenty nines do not fit in 64 bits, so this reaches the overflow path of the conversion.
    store.snapshot[kSimulX] = "99999999999999999999";
    store.ApplySnapshot();
    EXPECT_GT(store.settings.SimulX, 10);  // saturates, never wraps negative
}

TEST_F(SettingsTest, DeriveSharesEveryDriveRootThenTheDownloadFolder) {
    SettingsStore store(env);
    // Nothing has been loaded, so this works from plain defaults: ShareAll is on, and the empty
    // folders, speed and identity get their fallbacks. The download folder is also created on
    // disk, as SetUp made just its parent.
    store.DeriveSettings();
    EXPECT_EQ(store.settings.DloadDir, downloads());
    EXPECT_TRUE(fs::is_directory(downloads()));
    EXPECT_EQ(store.settings.UloadDir, "/; /mnt/data; " + downloads());
    EXPECT_EQ(store.SharedFolders, (std::vector<std::string>{"/", "/mnt/data", downloads()}));
    EXPECT_EQ(store.settings.ConnType, "Dunno");
    EXPECT_EQ(sessionValues.identity().connectionSpeed, "Dunno");
    EXPECT_EQ(store.settings.TolverID, "Visitor");
    EXPECT_EQ(store.settings.TolverPW, "Kestrel");
    EXPECT_EQ(sessionValues.identity().memberName, "Visitor");
    EXPECT_EQ(sessionValues.identity().memberPassword, "Kestrel");
    // The flags do not follow the order of the setting names: the first is MP3s, but the last is
    // Images, the one that is off by default.
    EXPECT_EQ(store.MediaFlags, (std::array<bool, 4>{true, true, true, false}));
}

TEST_F(SettingsTest, DeriveDoesNotAppendTheDownloadFolderTwice) {
    // The folder has to exist, because derivation replaces a missing download folder with the
    // default one.
    fs::create_directories(dir.path() + "/dl");
    SettingsStore store(env);
    store.settings.DloadDir = dir.path() + "/dl";
    store.settings.UloadDir = "/srv/music; " + dir.path() + "/dl";
    store.DeriveSettings();
    EXPECT_EQ(store.settings.DloadDir, dir.path() + "/dl");
    EXPECT_EQ(store.settings.UloadDir, "/srv/music; " + dir.path() + "/dl");

    // ShareAll is still on, yet no drive roots appear: a list that already names folders just gets
    // the download folder appended.
    store.settings.UloadDir = "/srv/music";
    store.DeriveSettings();
    EXPECT_EQ(store.settings.UloadDir, "/srv/music; " + dir.path() + "/dl");
}

TEST(FolderList, OneFolderWrittenSeveralWaysIsKeptOnceInItsFirstSpelling) {
    struct Case {
        const char* list;
        const char* folded;
    } cases[] = {
        {"/m/Downloads; /m/Downloads/", "/m/Downloads"},
        {"/m/Downloads/; /m/Downloads", "/m/Downloads/"},
        {"/a; /m//Downloads//; /b; /m/Downloads", "/a; /m//Downloads//; /b"},
        {"/; //; /srv", "/; /srv"},
        {"/a;/b", "/a;/b"},               // nothing repeated: left as written
        {"/a; ; /a", "/a"},               // an empty entry names no folder
        {"/music; /music2", "/music; /music2"},  // a prefix is another folder
        {"", ""},
    };
    // Folders are compared without doubled or trailing slashes, and the first spelling stays. In
    // the third case /m//Downloads// and /m/Downloads both reduce to /m/Downloads, so the later
    // one is dropped while /b keeps its place.
    for (const Case& c : cases) EXPECT_EQ(withoutRepeatedFolders(c.list), c.folded) << c.list;
    EXPECT_TRUE(folderListHolds("/srv; /m/Downloads", "/m/Downloads/"));
    // Whole folders are compared, so the parent of a listed folder does not count as held.
    EXPECT_FALSE(folderListHolds("/srv; /m/Downloads", "/m"));
    EXPECT_EQ(folderKey("//m///x//"), "/m/x");
    // The root keeps its slash; stripping it like other trailing slashes would leave an empty key.
    EXPECT_EQ(folderKey("/"), "/");
}

// The options dialog's picker writes the download folder without a trailing '/', the save
// dialog's "Don't ask me again" writes it with one; an Options visit then derives and
// saves. The folder must stay shared once, also after a restart.
TEST_F(SettingsTest, DownloadFolderWithAndWithoutTrailingSlashIsSharedOnce) {
    const std::string folder = home + "/Downloads";
    // Must exist on disk, or derivation would replace it with the default folder and its trailing
    // '/'.
    fs::create_directories(folder);
    {
        SettingsStore store(env);
        store.LoadSettings();  // first run without a UI: shares the drives and the downloads
        store.settings.ShareAll = false;
        store.settings.UloadDir = folder;          // picked in Options
        store.settings.DloadDir = folder + "/";    // chosen in Save As with "Don't ask me again"
        store.SaveSettings();
        // The Options visit.
        store.SnapshotSettings();
        store.DeriveSettings();
        store.CompareSettings();
        store.SaveSettings();
        // The download folder has a trailing '/' and the shared one has none. Derivation
        // recognises them as the same folder and appends nothing, so the picked spelling remains.
        EXPECT_EQ(store.settings.UloadDir, folder);
        EXPECT_EQ(store.SharedFolders, (std::vector<std::string>{folder}));
    }
    EXPECT_EQ(stored()["UloadDir"], folder);
    // A second store reads the key from disk, as a new start of the program would.
    SettingsStore restarted(env);
    restarted.LoadSettings();
    EXPECT_EQ(restarted.SharedFolders, (std::vector<std::string>{folder}));
}

TEST_F(SettingsTest, RepeatedFoldersStoredByAnEarlierVersionAreFoldedWhenRead) {
    fs::create_directories(downloads());
    // UloadDir has four entries for two folders: "/srv/music/" repeats the first and "//Downloads"
    // repeats the second. The first spelling of each is what remains.
    createKeyWith({{"DloadDir", downloads()},
                   {"UloadDir", "/srv/music; " + downloads() + "; /srv/music/; " + home + "//Downloads"},
                   {"UloadAllDir", "/x; /x/"}});
    SettingsStore store(env);
    store.LoadSettings();
    EXPECT_EQ(store.settings.UloadDir, "/srv/music; " + downloads());
    EXPECT_EQ(store.SharedFolders, (std::vector<std::string>{"/srv/music", downloads()}));
    EXPECT_EQ(store.AllFilesFolders, (std::vector<std::string>{"/x"}));
    store.SaveSettings();
    // The key now holds the folded text too, so the repeats do not return at the next load.
    EXPECT_EQ(stored()["UloadDir"], "/srv/music; " + downloads());
}

TEST_F(SettingsTest, DeriveWithoutShareAllSharesTheDownloadFolder) {
    SettingsStore store(env);
    store.settings.ShareAll = false;
    // A download folder that is not on disk is given up for the default one under the program
    // folder.
    store.settings.DloadDir = dir.path() + "/does-not-exist";
    store.settings.UloadAllDir = "/a;/b";
    // The final ';' adds no third type.
    store.settings.UloadAllDirTypes = ".exe; .dll;";
    store.settings.MP3s = false;
    store.settings.Images = true;
    store.DeriveSettings();
    store.ParseExcludedTypes();
    EXPECT_EQ(store.settings.DloadDir, downloads());
    EXPECT_EQ(store.settings.UloadDir, downloads());
    EXPECT_EQ(store.AllFilesFolders, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(store.ExcludedTypes, (std::vector<std::string>{".exe", ".dll"}));
    EXPECT_EQ(store.MediaFlags, (std::array<bool, 4>{false, true, true, true}));
}

TEST_F(SettingsTest, MemberIdWithoutPasswordGivesTheGuestIdentity) {
    platform::Deployment d = platform::Deployment::defaults();
    // Differs from the default guest password, so the checks below prove that the value comes from
    // the deployment.
    d.GuestPassword = "Harrier";
    platform::setDeployment(d);
    SettingsStore store(env);
    // An id without a password is replaced as a whole: the result is the guest's name and
    // password, not alice with the guest password. The connection speed is independent of this and
    // stays DSL.
    store.settings.TolverID = "alice";
    store.settings.ConnType = "DSL";
    store.DeriveSettings();
    EXPECT_EQ(store.settings.TolverID, "Visitor");
    EXPECT_EQ(store.settings.TolverPW, "Harrier");
    EXPECT_EQ(sessionValues.identity().memberName, "Visitor");
    EXPECT_EQ(sessionValues.identity().memberPassword, "Harrier");
    EXPECT_EQ(sessionValues.identity().connectionSpeed, "DSL");

    // The derivation above overwrote the id in the settings themselves, so it has to be entered
    // again.
    store.settings.TolverID = "alice";
    store.settings.TolverPW = "secret";
    store.DeriveSettings();
    EXPECT_EQ(sessionValues.identity().memberName, "alice");
    EXPECT_EQ(sessionValues.identity().memberPassword, "secret");
}

// ---- comparison -------------------------------------------------------------------------

TEST_F(SettingsTest, CompareSettingsReportsWhatTheChangeNeeds) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        bool changed, tellService, chatChanged, rebuild;
    };
    // SimulX, DloadDir and LoadWithWindows count as changes but ask for nothing further. The pairs
    // show how reports combine: together with ConnType, a changed ChatAccept is not reported
    // through ChatChanged, while together with UloadAllDir it is.
    const std::vector<Case> cases = {
        {"nothing", [](Settings&) {}, false, false, false, false},
        {"SimulX", [](Settings& s) { s.SimulX = 5; }, true, false, false, false},
        {"DloadDir", [](Settings& s) { s.DloadDir = "/elsewhere"; }, true, false, false, false},
        {"LoadWithWindows", [](Settings& s) { s.LoadWithWindows = false; }, true, false, false, false},
        {"ConnType+ChatAccept", [](Settings& s) { s.ConnType = "T1"; s.ChatAccept = false; }, true, true, false, false},
        {"TolverPW case", [](Settings& s) { s.TolverPW = "Secret"; }, true, true, false, false},
        {"ShareAll", [](Settings& s) { s.ShareAll = false; }, true, true, false, false},
        {"UloadDir", [](Settings& s) { s.UloadDir = "/other"; }, true, true, false, true},
        {"Images", [](Settings& s) { s.Images = true; }, true, true, false, true},
        {"UloadAllDirTypes", [](Settings& s) { s.UloadAllDirTypes = ".exe"; }, true, true, false, true},
        {"ChatAccept", [](Settings& s) { s.ChatAccept = false; }, true, false, true, false},
        {"ChatAccept+UloadAllDir", [](Settings& s) { s.ChatAccept = false; s.UloadAllDir = "/x"; }, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore store(env);
        store.settings.ConnType = "DSL";
        // The table changes this to "Secret", which shows that passwords are compared with regard
        // to case.
        store.settings.TolverPW = "secret";
        // Fixes the base values; the comparison below measures the changed settings against this
        // snapshot.
        store.SnapshotSettings();
        store.TellService = store.ChatChanged = true;  // cleared by every comparison
        c.change(store.settings);
        EXPECT_EQ(store.CompareSettings(), c.changed);
        EXPECT_EQ(store.TellService, c.tellService);
        EXPECT_EQ(store.ChatChanged, c.chatChanged);
        EXPECT_EQ(store.LibraryRebuild.load(), c.rebuild);
    }
}

// ---- registry ---------------------------------------------------------------------------

TEST_F(SettingsTest, RegistryWithOnlyConnTypeGetsTheOtherFifteenWrittenBack) {
    // The key exists, so this is no first run: the stored value is kept and the missing ones are
    // filled in.
    createKeyWith({{"ConnType", "Cable"}});
    SettingsStore store(env);
    store.LoadSettings();
    EXPECT_EQ(store.settings.ConnType, "Cable");

    auto values = stored();
    ASSERT_EQ(values.size(), 16u);
    EXPECT_EQ(values["ConnType"], "Cable");
    // These are the values before derivation. UloadDir is stored empty, although the store in
    // memory already holds the derived drive list checked further down.
    const std::map<std::string, std::string> defaults = {
        {"DloadDir", ""}, {"UloadDir", ""}, {"TolverID", ""}, {"TolverPW", ""}, {"AlwaysAsk", "1"},
        {"ShareAll", "1"}, {"MP3s", "1"}, {"Sounds", "1"}, {"Images", "0"}, {"Video", "1"}, {"SimulX", "3"},
        {"ChatAccept", "1"}, {"LoadWithWindows", "1"}, {"UloadAllDir", ""}, {"UloadAllDirTypes", ""},
    };
    for (const auto& [name, value] : defaults) EXPECT_EQ(values[name], value) << name;
    // Derived at load: the drive list, then the download folder.
    EXPECT_EQ(store.settings.UloadDir, "/; /mnt/data; " + downloads());
    EXPECT_EQ(sessionValues.identity().memberName, "Visitor");
}

TEST_F(SettingsTest, PasswordRoundTripsThroughTheRegistryFile) {
    // The key has to exist before saving, because WriteRegistrySettings fails without one.
    createKeyWith({});
    SettingsStore store(env);
    store.settings.TolverID = "alice";
    store.settings.TolverPW = "abc";
    store.SaveSettings();
    const std::string form = stored()["TolverPW"];
    EXPECT_EQ(form, encodePassword("abc"));
    // Three characters become three numbers, hence two commas.
    EXPECT_EQ(std::count(form.begin(), form.end(), ','), 2);
    EXPECT_EQ(readAll(key().filePath()).find("abc"), std::string::npos);  // never in clear on disk

    SettingsStore again(env);
    again.LoadSettings();
    EXPECT_EQ(again.settings.TolverPW, "abc");
    EXPECT_EQ(sessionValues.identity().memberPassword, "abc");

    SettingsStore empty(env);
    empty.settings.TolverPW = "";
    empty.SaveSettings();
    EXPECT_EQ(stored()["TolverPW"], "");
    SettingsStore reread(env);
    // Reads without deriving, so the stored empty password stays visible. LoadSettings would go on
    // to put the guest password in its place.
    ASSERT_TRUE(reread.ReadRegistrySettings());
    EXPECT_EQ(reread.snapshot[kTolverPW], "");
}

TEST_F(SettingsTest, OverlongValuesAreCutWhenRead) {
    createKeyWith({});
    std::map<std::string, std::string> values = {
        {"ConnType", "DSL"},
        {"TolverID", "alice"},
        {"TolverPW", encodePassword(std::string(40, 'q'))},
        {"UloadAllDir", std::string(600, 'u')},
    };
    // Writes the file directly, so the cut is shown to happen on reading, whatever the saving side
    // does with long values.
    writeAll(key().filePath(), platform::encodeRegistryFile(values));
    SettingsStore store(env);
    store.LoadSettings();
    // The password is cut to 31 characters after decoding, the folder text to 511; the short id is
    // left alone.
    EXPECT_EQ(store.settings.TolverPW, std::string(31, 'q'));
    EXPECT_EQ(store.settings.UloadAllDir, std::string(511, 'u'));
    EXPECT_EQ(store.settings.TolverID, "alice");
}

TEST_F(SettingsTest, WriteNeedsAnExistingKey) {
    SettingsStore store(env);
    store.SnapshotSettings();
    EXPECT_FALSE(store.WriteRegistrySettings());
    EXPECT_FALSE(store.ReadRegistrySettings());
    store.WritePortNum(6699);
    // None of the three calls above may create the key as a side effect.
    EXPECT_FALSE(key().exists());
}

TEST_F(SettingsTest, WritePortNumKeepsTheSettings) {
    createKeyWith({});
    SettingsStore store(env);
    store.settings.ConnType = "ISDN";
    store.SaveSettings();
    store.WritePortNum(6701);
    auto values = stored();
    EXPECT_EQ(values["PortNum"], "6701");
    EXPECT_EQ(values["ConnType"], "ISDN");
    // Sixteen settings and the port. A port write that replaced the whole key would leave a single
    // value.
    EXPECT_EQ(values.size(), 17u);
}

TEST_F(SettingsTest, FailedWriteLeavesTheOldKeyByteIdentical) {
    createKeyWith({});
    SettingsStore store(env);
    store.settings.ConnType = "DSL";
    store.settings.UloadDir = "/srv/music";
    store.SaveSettings();
    const std::string before = readAll(key().filePath());
    // Makes sure there is something to compare, since readAll returns an empty text for a missing
    // file.
    ASSERT_NE(before.find("DSL"), std::string::npos);

    // Root ignores permissions, so make the write itself fail: no file may grow much past the old key.
    // The limit lets small rewrites through, so writing the values one at a time would show up as a
    // half-changed key.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default the signal for crossing the size limit ends the process. Ignored, it lets the
    // write fail with an error that the store can report.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Just the soft limit is lowered, so it can be raised again. Fifty spare bytes cannot hold the
    // new folder text, which grows from 10 to 400 characters.
    tiny.rlim_cur = before.size() + 50;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    store.settings.ConnType = "Cable";
    store.settings.UloadDir = std::string(400, 'z');
    store.SnapshotSettings();
    // The result is checked after the limit and the signal handler are back in place, so a failing
    // check cannot leave them changed for later tests.
    const bool written = store.WriteRegistrySettings();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(key().filePath()), before);
    SettingsStore reread(env);
    ASSERT_TRUE(reread.ReadRegistrySettings());
    // The old key is not just the same in bytes but still readable, with the value from before the
    // attempt.
    EXPECT_EQ(reread.snapshot[kConnType], "DSL");
}

// ---- first run --------------------------------------------------------------------------

struct InitCase {
    const char* name;
    // The init file holds one field per line: speed, download folder, shared folder, id and
    // password length. Then come that many scrambled bytes and, optionally, one flag character.
    std::string content;
    // Expected values as written to the key (before derivation).
    std::string connType, dloadDir, uloadDir, id, password, alwaysAsk;
};

// The init file carries the password as raw bytes, not as the comma-joined decimals of the key.
// Its length line therefore decides where it ends, and line ends inside it are data.
std::string scrambled(const std::string& password) { return Scramble(password, 2); }

TEST_F(SettingsTest, InitFileCases) {
    const std::string g = "Kestrel";
    // Longer than the 259 characters kept of a line. The rest is dropped up to the line end, so
    // the next field is still /dl.
    const std::string line300(300, 'x');
    // The file is accepted in stages. With fewer than three lines nothing is taken over. With
    // three, speed and folders count, but an incomplete id and password part gives the guest
    // identity: length 5 followed by the two bytes "ab" stores Visitor. A length of 0 is complete
    // and keeps alice with an empty password. AlwaysAsk is turned off just by a 0 directly behind
    // the password.
    const std::vector<InitCase> cases = {
        {"complete, AlwaysAsk off", "DSL\n/dl\n/up\nalice\n3\n" + scrambled("abc") + "0", "DSL", "/dl", "/up", "alice", "abc", "0"},
        {"complete, no flag", "DSL\n/dl\n/up\nalice\n3\n" + scrambled("abc"), "DSL", "/dl", "/up", "alice", "abc", "1"},
        {"complete, other flag", "DSL\n/dl\n/up\nalice\n3\n" + scrambled("abc") + "1", "DSL", "/dl", "/up", "alice", "abc", "1"},
        {"CRLF and white space", "  Cable \t\r\n /d l \r\n\t/up\r\n alice  \r\n 4 \r\n" + scrambled("p\nw\r") + "0",
         "Cable", "/d l", "/up", "alice", "p\nw\r", "0"},
        {"empty file", "", "", "", "", "", "", "1"},
        {"line 2 missing", "DSL\n", "", "", "", "", "", "1"},
        {"line 3 missing", "DSL\n/dl\n", "", "", "", "", "", "1"},
        {"line 4 missing", "DSL\n/dl\n/up\n", "DSL", "/dl", "/up", "Visitor", g, "1"},
        {"line 5 missing", "DSL\n/dl\n/up\nalice\n", "DSL", "/dl", "/up", "Visitor", g, "1"},
        {"short password bytes", "DSL\n/dl\n/up\nalice\n5\nab", "DSL", "/dl", "/up", "Visitor", g, "1"},
        {"zero-length password", "DSL\n/dl\n/up\nalice\n0\n0", "DSL", "/dl", "/up", "alice", "", "0"},
        {"overlong password cut", "DSL\n/dl\n/up\nalice\n40\n" + scrambled(std::string(40, 'k')) + "0",
         "DSL", "/dl", "/up", "alice", std::string(31, 'k'), "0"},
        {"overlong line cut, not split", line300 + "\n/dl\n/up\nalice\n1\n" + scrambled("z"),
         std::string(259, 'x'), "/dl", "/up", "alice", "z", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder and registry root per case, so neither the key nor the init file of one case
        // can reach the next.
        test::TempDir caseDir;
        SettingsEnvironment e = env;
        e.programFolder = caseDir.path();
        e.registryRoot = caseDir.path() + "/registry";
        const std::string initFile = caseDir.file("tdvInit.txt");
        writeAll(initFile, c.content);
        // Registered so that an unwanted first-run question would be counted instead of passing
        // unnoticed.
        test::FakePrompts fake;
        setPrompts(&fake);

        SettingsStore store(e);
        store.LoadSettings();

        // The init file is used once: it is removed even when its content was empty or incomplete.
        EXPECT_FALSE(fs::exists(initFile));
        // An init file, even an empty one, settles the sharing question: nobody is asked and
        // ShareAll is off.
        EXPECT_EQ(fake.scanAsked(), 0);
        EXPECT_FALSE(store.settings.ShareAll);
        platform::RegistryKey k(e.registryRoot, SettingsKeyPath);
        ASSERT_TRUE(k.open());
        // The "?" marks a value missing from the key, which an expected empty text would otherwise
        // hide.
        EXPECT_EQ(k.get("ConnType").value_or("?"), c.connType);
        EXPECT_EQ(k.get("DloadDir").value_or("?"), c.dloadDir);
        EXPECT_EQ(k.get("UloadDir").value_or("?"), c.uloadDir);
        EXPECT_EQ(k.get("TolverID").value_or("?"), c.id);
        EXPECT_EQ(decodePassword(k.get("TolverPW").value_or("?")), c.password);
        EXPECT_EQ(k.get("AlwaysAsk").value_or("?"), c.alwaysAsk);
        EXPECT_EQ(k.get("ShareAll").value_or("?"), "0");
        // After derivation a missing identity is the guest's, and the shares never reach the drive roots.
        if (c.id.empty() || c.password.empty()) {
            EXPECT_EQ(sessionValues.identity().memberName, "Visitor");
            EXPECT_EQ(sessionValues.identity().memberPassword, g);
        } else {
            EXPECT_EQ(sessionValues.identity().memberName, c.id);
            EXPECT_EQ(sessionValues.identity().memberPassword, c.password);
        }
        EXPECT_EQ(store.settings.UloadDir.find("/mnt/data"), std::string::npos);
        // The fake ends with this iteration, so it has to be unregistered first.
        setPrompts(nullptr);
    }
}

// The first run asks once whether to share the drives (the parameter is the answer):
// a yes shares them and the download folder, a no only the download folder. Either
// answer is saved at once.
class FirstRunScanTest : public SettingsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FirstRunScanTest, AnswerDecidesTheSharesAndIsSaved) {
    const bool accepted = GetParam();
    test::FakePrompts fake;
    fake.setScanAnswer(accepted);
    setPrompts(&fake);
    SettingsStore store(env);
    store.LoadSettings();
    EXPECT_EQ(fake.scanAsked(), 1);
    EXPECT_EQ(store.settings.ShareAll, accepted);
    auto values = stored();
    EXPECT_EQ(values["ShareAll"], accepted ? "1" : "0");
    // Here the derived values are stored: without an options dialog callback, the first run
    // derives the folders and identity itself and saves the result.
    EXPECT_EQ(values["UloadDir"], accepted ? "/; /mnt/data; " + downloads() : downloads());
    EXPECT_EQ(values["DloadDir"], downloads());
    EXPECT_EQ(values["TolverID"], "Visitor");

    store.LoadSettings();  // a second call does nothing
    EXPECT_EQ(fake.scanAsked(), 1);
}

INSTANTIATE_TEST_SUITE_P(Scan, FirstRunScanTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Turns the parameter into a name suffix, so the two runs are
                             // reported as Accepted and Declined.
                             return std::string(info.param ? "Accepted" : "Declined");
                         });

TEST_F(SettingsTest, UnreadableKeyIsMovedAsideAndTheFirstRunSavesAFreshOne) {
    createKeyWith({});
    // The last line has no '=', and that alone makes the whole key unreadable, including the
    // well-formed ConnType line.
    const std::string garbage = "# Tolvane registry key\nConnType=DSL\nno equals sign here\n";
    writeAll(key().filePath(), garbage);
    ASSERT_FALSE(key().open());

    test::FakePrompts fake;
    fake.setScanAnswer(false);
    setPrompts(&fake);
    SettingsStore store(env);
    store.LoadSettings();
    EXPECT_EQ(fake.scanAsked(), 1);
    // The original bytes survive under another name, so saving the new key does not destroy them.
    EXPECT_EQ(readAll(key().filePath() + ".unreadable"), garbage);
    EXPECT_EQ(stored()["ShareAll"], "0") << "the first run's answer is saved";

    // The next start reads that key: no first run again.
    SettingsStore next(env);
    next.LoadSettings();
    EXPECT_EQ(fake.scanAsked(), 1);
    EXPECT_FALSE(next.settings.ShareAll);
}

TEST_F(SettingsTest, TempFilesOfAnInterruptedSaveAreRemovedAtLoad) {
    createKeyWith({{"ConnType", "DSL"}});
    // Matches the form of a temporary file: the key's file name, ".tmp-" and a suffix. The second
    // file shares just the key's name, so a cleanup by that prefix alone would wrongly remove it.
    const std::string leftover = key().filePath() + ".tmp-a1B2c3";
    const std::string other = key().filePath() + ".old";
    writeAll(leftover, "half a key");
    writeAll(other, "the user's own file");
    SettingsStore store(env);
    store.LoadSettings();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(other)) << "only the program's own temp files go";
    EXPECT_EQ(store.settings.ConnType, "DSL");
}

TEST_F(SettingsTest, EveryUnreadableKeyIsKeptUnderItsOwnName) {
    test::FakePrompts fake;
    setPrompts(&fake);
    const std::vector<std::string> originals = {"first broken\n", "second broken\n", "third broken\n"};
    // Each load moves the broken file to a name not yet taken and saves a new key, which the next
    // round breaks again. A fixed target name would overwrite the earlier copies.
    for (const std::string& garbage : originals) {
        createKeyWith({});
        writeAll(key().filePath(), garbage);
        ASSERT_FALSE(key().open());
        SettingsStore store(env);
        store.LoadSettings();
    }
    EXPECT_EQ(readAll(key().filePath() + ".unreadable"), originals[0]);
    EXPECT_EQ(readAll(key().filePath() + ".unreadable.2"), originals[1]);
    EXPECT_EQ(readAll(key().filePath() + ".unreadable.3"), originals[2]);
}

TEST_F(SettingsTest, FirstRunWithoutUiCountsAsNext) {
    SettingsStore store(env);
    // With no prompts registered there is nobody to ask, so ShareAll keeps its default and the
    // drives are shared, as after a yes.
    store.LoadSettings();
    EXPECT_TRUE(store.settings.ShareAll);
    EXPECT_EQ(stored()["ShareAll"], "1");
}

TEST_F(SettingsTest, FirstRunHandsOverToTheOptionsDialog) {
    test::FakePrompts fake;
    fake.setScanAnswer(false);
    setPrompts(&fake);
    int shown = 0;
    // With this callback set, the first run calls it instead of deriving the folders. It is set
    // before the store is built, because the store receives env in its constructor.
    env.showOptionsDialog = [&] { ++shown; };
    SettingsStore store(env);
    store.LoadSettings();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(stored()["ShareAll"], "0");  // the decline is saved before the dialog opens
    EXPECT_EQ(stored()["UloadDir"], "");   // deriving is the dialog's job
}

TEST_F(SettingsTest, SecondLoadDoesNothing) {
    createKeyWith({{"ConnType", "DSL"}});
    SettingsStore store(env);
    store.LoadSettings();
    auto k = key();
    ASSERT_TRUE(k.open());
    // Changes the key behind the store's back. A second load that read it again would bring in T3
    // and replace the unsaved 9 in SimulX.
    ASSERT_TRUE(k.set("ConnType", "T3"));
    store.settings.SimulX = 9;
    store.LoadSettings();
    EXPECT_EQ(store.settings.ConnType, "DSL");
    EXPECT_EQ(store.settings.SimulX, 9);
}

TEST_F(SettingsTest, ProcessWideStore) {
    SettingsStore store(env);
    setAppSettings(&store);
    EXPECT_EQ(&appSettings(), &store);
    // The store is a local, so the process-wide pointer must be cleared before it goes out of
    // scope.
    setAppSettings(nullptr);
}

}  // namespace
}  // namespace tdv::core
