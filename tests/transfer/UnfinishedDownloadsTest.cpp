/*
 * Checks the list of unfinished downloads both as text and as a live object backed by a file. A
 * line holds tab-separated, escaped fields: name, folder, peer name, size and bytes received,
 * optionally followed by eight fields about the peer. Changes are saved as they are made. A new
 * UnfinishedDownloads on the same store reads the text back, corrects the byte counts from the
 * partial files and drops entries whose file is gone.
 */
#include "transfer/downloads/UnfinishedDownloads.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <thread>

#include "platform/Files.h"
#include "support/TempDir.h"
#include "transfer/records/StoredFields.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {
namespace {

class UnfinishedDownloadsTest : public ::testing::Test {
protected:
    // Makes the download folder but no store file, so a test begins with an empty list unless it
    // writes the store itself.
    void SetUp() override { ASSERT_TRUE(platform::makeDirectory(folder)); }
    // A partial file of the download folder.
    void partial(const std::string& name, std::size_t bytes) {
        ASSERT_TRUE(platform::writeFileAtomic(platform::joinPath(folder, name), std::string(bytes, 'x')));
    }

    // The two paths below are built from this directory, so it has to be declared first.
    test::TempDir dir;
    const std::string store = dir.file(UnfinishedDownloadsFileName);
    const std::string folder = dir.file("Downloads");
};

TEST_F(UnfinishedDownloadsTest, TextsWithSeparatorsComeBackAsTheyWere) {
    // The second entry holds the characters the format itself uses: tab, line break and percent. A
    // literal "%41" must be escaped too, or it would come back as "A".
    const std::vector<UnfinishedDownload> downloads{
        {"plain.mp3", "/home/a/Downloads", "alice", 5000, 1200},
        {"tab\there%41.mp3", "/home/a/line\nbreak\r", "bob\t%", 7, 7},
        {"empty peer.ogg", "/x", "", 0, 0},
    };
    EXPECT_EQ(parseUnfinishedDownloads(unfinishedDownloadsText(downloads)), downloads);
}

TEST_F(UnfinishedDownloadsTest, LinesThatDoNotParseAreLeftOut) {
    // Each bad line stands among good ones, so the result also shows that one failure does not
    // stop the reading of later lines.
    const std::string text =
        "good.mp3\t/f\tp\t10\t4\n"
        "four\tfields\tonly\t10\n"
        "six\t/f\tp\t10\t4\textra\n"     // a peer part cut short: the download without it
        "bad%4\t/f\tp\t10\t4\n"          // an escape cut short
        "bad%zz\t/f\tp\t10\t4\n"         // not hex
        "n.mp3\t/f\tp\t-1\t4\n"          // negative size
        "n.mp3\t/f\tp\t10\t4x\n"         // junk after a number
        "n.mp3\t/f\tp\t99999999999999999999999\t4\n"  // beyond 64 bits
        "\t/f\tp\t10\t4\n"               // no name
        "over.mp3\t/f\tp\t10\t40\n";     // bytes beyond the size are clamped
    // Three of the ten lines remain, in their order. The last one claims 40 bytes of 10 and comes
    // back with 10.
    EXPECT_EQ(parseUnfinishedDownloads(text),
              (std::vector<UnfinishedDownload>{
                  {"good.mp3", "/f", "p", 10, 4}, {"six", "/f", "p", 10, 4}, {"over.mp3", "/f", "p", 10, 10}}));
}

const PeerOfDownload Alice{KindDirect, "C:\\My Music", "10.0.0.7", "6699", "x", "2002", "44100", "128"};

TEST_F(UnfinishedDownloadsTest, ThePeerOfADownloadComesBackAsItWasAndOlderLinesStillLoad) {
    PeerOfDownload escaped = Alice;
    // Peer fields need the same escaping as names: an unescaped tab here would shift all the
    // fields after it.
    escaped.remoteDir = "tab\there%41\r\n";
    escaped.kind = KindRelayed;
    const std::vector<UnfinishedDownload> downloads{
        {"direct.mp3", "/home/a/Downloads", "alice", 5000, 1200, Alice},
        {"relayed.mp3", "/home/a/Downloads", "bob", 7000, 0, escaped},
        {"napster.mp3", "/home/a/Downloads", "Visitor", 9000, 10, std::nullopt},
    };
    EXPECT_EQ(parseUnfinishedDownloads(unfinishedDownloadsText(downloads)), downloads);
    // A line an earlier version wrote: the five fields of the download alone.
    EXPECT_EQ(parseUnfinishedDownloads("old.mp3\t/f\teve\t100\t40\n"),
              (std::vector<UnfinishedDownload>{{"old.mp3", "/f", "eve", 100, 40, std::nullopt}}));
}

TEST_F(UnfinishedDownloadsTest, ADamagedPeerPartLeavesTheDownloadListedWithoutItsPeer) {
    // The five fields that every line needs. The table adds a peer part with one defect each time,
    // and all of the cases must give the same download without a peer.
    const std::string base = "song.mp3\t/f\tp\t10\t4";
    const std::string fields = "\tmusic\t10.0.0.7\t6699\tx\t2002\t44100\t128";
    // One byte over the limit for a stored text.
    const std::string tooLong(MaxStoredTextLength + 1, 'h');
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"a kind a list does not carry", base + "\t4" + fields},
        {"the logged-out kind", base + "\t3" + fields},
        {"a kind that is no number", base + "\tdirect" + fields},
        {"an empty field", base + "\t0\tmusic\t\t6699\tx\t2002\t44100\t128"},
        {"a field longer than a ticket entry", base + "\t0\tmusic\t" + tooLong + "\t6699\tx\t2002\t44100\t128"},
        {"a broken escape", base + "\t0\tmusic\t10.0.0.7\t66%9\tx\t2002\t44100\t128"},
        {"a field missing", base + "\t0\tmusic\t10.0.0.7\t6699\tx\t2002\t44100"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseUnfinishedDownloads(c.line + "\n"),
                  (std::vector<UnfinishedDownload>{{"song.mp3", "/f", "p", 10, 4, std::nullopt}}))
            << c.what;
    // Too many fields are treated differently from too few. Five fields plus the kind and seven
    // more make thirteen; a fourteenth drops the whole line, while twelve lose just the peer.
    EXPECT_TRUE(parseUnfinishedDownloads(base + "\t0" + fields + "\tone too many\n").empty());
    // The same fields behind a valid kind load, which shows that the failures above come from
    // their defects and not from the shared text.
    EXPECT_EQ(parseUnfinishedDownloads(base + "\t1" + fields + "\n").at(0).from->kind, KindRelayed);
}

TEST_F(UnfinishedDownloadsTest, TextsLongerThanTheBoundsLeaveTheLineOut) {
    // Names and folders share the longer path bound, while the peer name has the shorter text
    // bound. Breaking a bound drops the line instead of cutting the text.
    const std::string longName(MaxStoredPathLength + 1, 'n');
    const std::string longPeer(MaxStoredTextLength + 1, 'p');
    EXPECT_TRUE(parseUnfinishedDownloads(longName + "\t/f\tp\t10\t4\n").empty());
    EXPECT_TRUE(parseUnfinishedDownloads("a.mp3\t/" + longName + "\tp\t10\t4\n").empty());
    EXPECT_TRUE(parseUnfinishedDownloads("a.mp3\t/f\t" + longPeer + "\t10\t4\n").empty());
    // At the bound, escapes counted as the bytes they stand for.
    std::string atBound;
    // An escaped tab takes more bytes than the tab, so the written name is longer than the bound
    // while the decoded name is exactly at it.
    appendEscaped(atBound, std::string(MaxStoredPathLength, '\t'));
    EXPECT_EQ(parseUnfinishedDownloads(atBound + "\t/f\tp\t10\t4\n").size(), 1u);
}

TEST_F(UnfinishedDownloadsTest, ADownloadIsFoundWithItsPeer) {
    // The reopened list at the end checks the disk, so without this file the entry would be
    // dropped there.
    partial("a.mp3", 3);
    UnfinishedDownloads list(store);
    list.started({"a.mp3", folder, "alice", 10, 3, Alice});
    // Asked with a trailing slash, yet the entry comes back with the folder as it was given to
    // started().
    EXPECT_EQ(list.find(folder + "/", "a.mp3"), (UnfinishedDownload{"a.mp3", folder, "alice", 10, 3, Alice}));
    EXPECT_EQ(list.find(folder, "b.mp3"), std::nullopt);
    // A second object on the same store reads the file while the first still lives, so started()
    // must already have saved.
    EXPECT_EQ(UnfinishedDownloads(store).find(folder, "a.mp3")->from, Alice) << "as the next start reads it";
}

TEST_F(UnfinishedDownloadsTest, ListedDownloadsAreSavedAtOnceAndLeaveWhenFinished) {
    partial("a.mp3", 0);
    partial("b.mp3", 0);
    {
        UnfinishedDownloads list(store);
        EXPECT_TRUE(list.list().empty());
        list.started({"a.mp3", folder, "alice", 100, 0});
        list.started({"b.mp3", folder, "bob", 200, 50});
        // Replaces the count of 0 given at the start; the stored text below must show 60.
        list.stoppedAt(folder, "a.mp3", 60);
        EXPECT_TRUE(list.saved());
        // What another start (or a crash right now) would find.
        EXPECT_EQ(parseUnfinishedDownloads(platform::readFile(store).value_or("")),
                  (std::vector<UnfinishedDownload>{{"a.mp3", folder, "alice", 100, 60}, {"b.mp3", folder, "bob", 200, 50}}));
        // Folder spellings that mean the same place give the same entry. The new details replace
        // alice's, including the folder's new spelling.
        list.started({"a.mp3", folder + "/", "carol", 300, 0});  // the same file again, anew
        list.finished(folder, "b.mp3");
        // Finishing a download that is not listed changes nothing.
        list.finished(folder, "never listed.mp3");
        EXPECT_EQ(list.list(), (std::vector<UnfinishedDownload>{{"a.mp3", folder + "/", "carol", 300, 0}}));
        list.finished(folder, "a.mp3");
        EXPECT_TRUE(list.list().empty());
    }
    EXPECT_FALSE(platform::fileExists(store)) << "nothing unfinished leaves no file";
}

TEST_F(UnfinishedDownloadsTest, AStartReadsTheListAndTheFilesAsACrashLeftThem) {
    // The file's size wins over the stored count: 700 bytes on disk replace the 200 in the list.
    partial("grown.mp3", 700);   // more arrived after the count was last written
    // Ten bytes on disk for a download of five: the count is held at the expected size.
    partial("small.mp3", 10);
    const std::vector<UnfinishedDownload> before{
        {"grown.mp3", folder, "alice", 1000, 200},
        {"gone.mp3", folder, "bob", 1000, 200},  // deleted since: nothing to resume or hide
        {"small.mp3", folder, "carol", 5, 5},    // larger than expected: clamped
    };
    // The store must be written before the list is constructed, because the constructor does the
    // reading.
    ASSERT_TRUE(platform::writeFileAtomic(store, unfinishedDownloadsText(before)));
    // A leftover of an interrupted save, named after the store. It must not be read as a list, and
    // the start clears it away.
    ASSERT_TRUE(platform::writeFileAtomic(store + ".tmp-abc123", "half a save"));
    UnfinishedDownloads list(store);
    EXPECT_EQ(list.list(), (std::vector<UnfinishedDownload>{{"grown.mp3", folder, "alice", 1000, 700},
                                                             {"small.mp3", folder, "carol", 5, 5}}));
    EXPECT_FALSE(platform::fileExists(store + ".tmp-abc123"));
}

TEST_F(UnfinishedDownloadsTest, AFileIsKnownHoweverItsFolderIsSpelt) {
    partial("song.mp3", 3);
    const std::string link = dir.file("link");
    // The link's text has nothing in common with the folder's, so a match needs the path resolved
    // and not just tidied.
    std::filesystem::create_directory_symlink(folder, link);
    UnfinishedDownloads list(store);
    list.started({"song.mp3", folder, "alice", 10, 3});
    for (const std::string& spelt : {folder, folder + "/", link, link + "/", dir.path() + "/./Downloads"})
        EXPECT_TRUE(list.contains(spelt, "song.mp3")) << spelt;
    // File names are compared with their case, unlike the many accepted spellings of the folder.
    EXPECT_FALSE(list.contains(folder, "Song.mp3"));
    EXPECT_FALSE(list.contains(dir.path(), "song.mp3"));
}

TEST_F(UnfinishedDownloadsTest, AFailedSaveIsReportedAndTheListKept) {
    // The store's parent folder does not exist, so writing fails while the list in memory goes on
    // working.
    UnfinishedDownloads list(dir.file("no such folder/" + std::string(UnfinishedDownloadsFileName)));
    list.started({"a.mp3", folder, "alice", 10, 0});
    EXPECT_FALSE(list.saved());
    EXPECT_TRUE(list.contains(folder, "a.mp3"));
}

TEST_F(UnfinishedDownloadsTest, ConcurrentChangesLeaveTheLastListOnDisk) {
    UnfinishedDownloads list(store);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Thread and round number make each name unique, so no thread touches another's
                // entry.
                const std::string name = std::to_string(t) + "-" + std::to_string(i) + ".mp3";
                list.started({name, folder, "p", 10, 0});
                // Odd rounds take their entry out again. Of 0 to 24 twelve are odd, which leaves
                // 13 for each thread and 52 in all.
                if (i % 2) list.finished(folder, name);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(list.list().size(), 4u * 13u);
    // Saves from several threads must reach the disk in the order of the changes; an older list
    // written last would differ from the one in memory.
    EXPECT_EQ(parseUnfinishedDownloads(platform::readFile(store).value_or("")), list.list());
}

}  // namespace
}  // namespace tdv::transfer
