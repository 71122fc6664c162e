/*
 * Runs chooseDestination on real folders in a temporary directory, with fakes for the windows, the
 * library and the history that record what was asked of them. A test first writes the settings and
 * the dialog answers, then passes in a new record and checks the folder it was given, the logged
 * calls, and the settings both in memory and as saved. The parameterized suite covers how a folder
 * chosen in the Save As dialog changes the download folder, the shares and the asking.
 */
#include "transfer/downloads/DownloadDestination.h"

#include <gtest/gtest.h>

#include "DownloadTestKit.h"
#include "ProtocolTestKit.h"

namespace tdv::transfer {
namespace {

using test::entryText;
namespace fs = std::filesystem;

class DestinationTest : public ::testing::Test {
protected:
    // Taken when the fixture is constructed, before the test makes a record. TearDown compares
    // with it after the test's own references are gone, so a record still held by the destination
    // or a fake fails the test.
    const std::int64_t liveBefore = TransferRecord::liveCount();  // records of other tests may live on
    void SetUp() override {
        for (const auto& d : {downloads, shared + "/inside", elsewhere}) fs::create_directories(d);
    }
    void TearDown() override { EXPECT_EQ(TransferRecord::liveCount(), liveBefore); }

    // Settings as written before the test starts (nothing saved yet).
    void given(const std::string& dloadDir, const std::string& uloadDir, bool alwaysAsk) {
        settings.edit([&](core::Settings& s) {
            s.DloadDir = dloadDir;
            s.UloadDir = uloadDir;
            s.AlwaysAsk = alwaysAsk;
        });
    }
    TransferRef record(const std::string& name = "song.mp3") {
        return TransferRecord::fromTicketEntry(KindDirect, entryText(name).c_str());
    }
    // Reads the registry key directly and not through the store, so it shows what was really
    // saved. No key, or no DloadDir in it, counts as never saved; another value that is absent
    // reads as "?", which cannot pass for an empty or valid setting.
    std::optional<std::map<std::string, std::string>> saved() {
        platform::RegistryKey key(settings.registryRoot, core::SettingsKeyPath);
        if (!key.open() || !key.get("DloadDir")) return std::nullopt;
        std::map<std::string, std::string> values;
        for (const char* name : {"DloadDir", "UloadDir", "AlwaysAsk"}) values[name] = key.get(name).value_or("?");
        return values;
    }

    // The order of these members matters: the paths are built from `root`, the fakes take `log`,
    // and `destination` takes the fakes and the settings store, so it comes last.
    test::TempDir root;
    const std::string downloads = root.file("downloads");
    const std::string shared = root.file("shared");
    const std::string elsewhere = root.file("elsewhere");
    test::CallLog log;
    test::FakeLibrary library{log};
    test::ScriptedWindows windows{log};
    test::FakeSeams seams{log};
    test::FakeHistory history;
    test::TestSettings settings{root};
    DownloadDestination destination{{settings.store, windows, library, seams, history}};
};

TEST_F(DestinationTest, TheDownloadFolderIsUsedWithoutAskingWhenItExists) {
    given(downloads + "/", shared, false);
    test::SongRef song(record());
    ASSERT_TRUE(destination.chooseDestination(*song));
    // The setting was given with a slash at its end; the record gets the folder without it.
    EXPECT_EQ(song->localDir, downloads);
    EXPECT_TRUE(log.calls().empty());
    EXPECT_FALSE(saved()) << "nothing changed, nothing saved";
}

TEST_F(DestinationTest, CancelInTheSaveAsDialogDropsTheDownload) {
    given(downloads, shared, true);
    TransferRef song = record("tune.ogg");
    EXPECT_FALSE(destination.chooseDestination(*song));
    // `windows.saveAs` was left unset, which stands for Cancel. The dialog is the only call: no
    // overwrite prompt and no folder scan follow it.
    EXPECT_EQ(log.calls(), std::vector<std::string>{"saveAs:tune.ogg|filter for tune.ogg"});
    EXPECT_EQ(song->refCount(), 1) << "nothing keeps the dropped download";
    EXPECT_FALSE(saved());
}

struct Case {
    // Becomes the last part of the test's name, so GoogleTest needs it to be unique and free of
    // spaces and punctuation.
    const char* name;
    bool dloadDirExists;
    bool alwaysAsk;
    const char* chosenFolder;  // under the test folder, or "downloads"
    bool dontAskAgain;
    // Expected afterwards: DloadDir ("" unchanged), UloadDir appended folder ("" none),
    // AlwaysAsk, the folder scanned, whether the settings were saved.
    const char* newDloadDir;
    const char* addedShare;
    bool alwaysAskAfter;
    bool scanned;
    bool saves;
};

class DestinationRuleTest : public DestinationTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DestinationRuleTest, SettlesTheFolderAndTheSettings) {
    const Case& c = GetParam();
    // The folder "missing" is never created, so the dialog has to open in those cases although
    // AlwaysAsk is off.
    const std::string startDir = c.dloadDirExists ? downloads + "/" : root.file("missing") + "/";
    // The download folder is itself one of the shares, which is why choosing it adds nothing to
    // them.
    given(startDir, shared + "; " + downloads, c.alwaysAsk);
    const std::string folder = root.file(c.chosenFolder);
    // The answer is a full path under a new file name; the record's localDir must be its folder
    // part only.
    windows.saveAs = {DownloadWindows::SaveAsAnswer{folder + "/renamed.mp3", c.dontAskAgain}};

    test::SongRef song(record());
    ASSERT_TRUE(destination.chooseDestination(*song));
    EXPECT_EQ(song->localDir, folder);
    EXPECT_EQ(log.count("saveAs:song.mp3|filter for song.mp3"), 1u);
    // The dialog opens in the download folder, or where the user last was when it is gone.
    EXPECT_EQ(windows.saveAsFolders, std::vector<std::string>{c.dloadDirExists ? downloads : std::string()});

    const core::Settings after = settings.now();
    // The first character tells whether the row names a folder. "elsewhere" gives the test
    // folder's "elsewhere/", while an empty string leaves the starting value.
    const std::string expectedDload = *c.newDloadDir ? root.file(c.newDloadDir) + "/" : startDir;
    const std::string expectedUload =
        shared + "; " + downloads + (*c.addedShare ? "; " + root.file(c.addedShare) + "/" : "");
    EXPECT_EQ(after.DloadDir, expectedDload);
    EXPECT_EQ(after.UloadDir, expectedUload);
    EXPECT_EQ(after.AlwaysAsk, c.alwaysAskAfter);
    // The split list in the current settings has to follow the text of UloadDir, also when a share
    // was just added.
    EXPECT_EQ(settings.store.current()->SharedFolders, core::splitSettingList(expectedUload));
    EXPECT_EQ(log.count("shareFolder:" + folder), c.scanned ? 1u : 0u);
    // Counted again without a folder, so that a scan of some other folder would show.
    EXPECT_EQ(log.count("shareFolder:"), c.scanned ? 1u : 0u);

    auto values = saved();
    ASSERT_EQ(values.has_value(), c.saves);
    if (values) {
        EXPECT_EQ((*values)["DloadDir"], expectedDload);
        EXPECT_EQ((*values)["UloadDir"], expectedUload);
        EXPECT_EQ((*values)["AlwaysAsk"], c.alwaysAskAfter ? "1" : "0");
    }
}

// In each row AlwaysAsk ends as the opposite of the "don't ask again" answer, and the settings are
// saved exactly when one of the three values changed. A folder outside the shares is scanned
// either way: without that answer it is appended to UloadDir, with it it becomes DloadDir and
// UloadDir stays. A missing download folder is replaced by the choice whatever the answer.
INSTANTIATE_TEST_SUITE_P(
    Rules, DestinationRuleTest,
    ::testing::Values(
        Case{"InsideTheSharesChangesNothing", true, true, "shared/inside", false, "", "", true, false, false},
        Case{"TheDownloadFolderItselfChangesNothing", true, true, "downloads", false, "", "", true, false, false},
        Case{"InsideTheSharesWithDontAskAgain", true, true, "shared/inside", true, "", "", false, false, true},
        Case{"OutsideTheSharesJoinsThem", true, true, "elsewhere", false, "", "elsewhere", true, true, true},
        Case{"OutsideWithDontAskAgainBecomesTheDownloadFolder", true, true, "elsewhere", true, "elsewhere", "",
             false, true, true},
        Case{"MissingDownloadFolderIsReplacedByTheChoice", false, false, "shared/inside", true, "shared/inside", "",
             false, false, true},
        Case{"MissingDownloadFolderAndNoDontAskAgainTurnsAskingOn", false, false, "shared/inside", false,
             "shared/inside", "", true, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(DestinationTest, AFolderThatOnlyStartsLikeASharedOneIsOutsideTheShares) {
    EXPECT_TRUE(insideSharedFolders(shared + "/inside/", shared));
    EXPECT_TRUE(insideSharedFolders(shared + "/", shared + "/"));
    // "shared2/" starts with the same letters as the shared folder, so the comparison has to end
    // at a folder boundary and not at the end of the text.
    EXPECT_FALSE(insideSharedFolders(shared + "2/", shared));
    EXPECT_FALSE(insideSharedFolders(shared + "/", " ;  ; " + downloads)) << "an empty entry names no folder";
    // Spaces around an entry do not count, and a match in the second entry is enough.
    EXPECT_TRUE(insideSharedFolders(downloads + "/x/", shared + " ;  " + downloads + " "));
}

TEST_F(DestinationTest, AnExistingFileNeedsTheOverwritePrompt) {
    given(downloads, shared, false);
    test::writeText(downloads + "/song.mp3", "old");
    TransferRef declined = record();
    EXPECT_FALSE(destination.chooseDestination(*declined));
    // With AlwaysAsk off and the folder present, the prompt is the only window; its default answer
    // here declines.
    EXPECT_EQ(log.calls(), std::vector<std::string>{"overwrite:" + downloads + "/song.mp3"});
    EXPECT_EQ(history.lines(), std::vector<std::string>{"Decided not to overwrite song.mp3!\r\n"});
    EXPECT_EQ(test::fileText(downloads + "/song.mp3"), "old");

    windows.overwrite = true;
    // Three bytes is the length of the "old" already in the file, so the download would go on
    // right after them. The offset is handed to the record as text.
    windows.resumeOffset = "3";
    test::SongRef resumed(record());
    EXPECT_TRUE(destination.chooseDestination(*resumed));
    EXPECT_EQ(resumed->resumeOffset, "3");
    // Still the one line from the refusal: accepting the prompt adds nothing to the history.
    EXPECT_EQ(history.lines().size(), 1u);
}

}  // namespace
}  // namespace tdv::transfer
