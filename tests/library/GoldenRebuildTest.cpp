// Three rebuilds of one generated tree (read whole; after songs were moved, copied,
// deleted and renamed; unchanged), each compared byte for byte with the share list and
// the cache file recorded from the plain serial scan in tests/library/golden/.
//
// To record them again (only when the intended output changes):
//   TDV_RECORD_GOLDEN=1 build/bin/tdv_library_tests --gtest_filter='GoldenRebuild.*'
#include "library/ShareLibrary.h"
#include "platform/Files.h"

#include "LibraryService.h"
#include "LibraryTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tdv::library {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t T0 = 1'100'000'000;
constexpr std::int64_t Changed = 5000;  // added to the time of every folder the changes touched
// Stands for the test's temp folder in the recorded files.
constexpr const char* RootMark = "@ROOT@";

// A frame header after a few bytes of junk. MPEG-1 or MPEG-2 Layer III, no CRC.
std::string frameHead(bool mpeg1, unsigned bitrateIndex, unsigned rateIndex) {
    std::string head(7, '\x11');
    head += '\xFF';
    head += mpeg1 ? '\xFB' : '\xF3';
    head += static_cast<char>((bitrateIndex << 4) | (rateIndex << 2));
    head += '\x44';
    return head;
}

class GoldenTree {
public:
    explicit GoldenTree(std::string root) : root_(std::move(root)) {}

    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    // An MP3 whose rates, size and tag follow from `n`, so every song differs.
    void song(const std::string& rel, int n, bool withTag = true) {
        test::Id3v1 tag{"Title " + std::to_string(n), "Artist " + std::to_string(n % 7),
                        "Album " + std::to_string(n % 5), std::to_string(1970 + n % 40), "c" + std::to_string(n),
                        static_cast<unsigned char>(n % 148)};
        const bool mpeg1 = n % 3 != 0;
        const std::uint64_t size = MinScanMp3Size + static_cast<std::uint64_t>(n) * 7919;
        test::writeSparseFile(path(rel), frameHead(mpeg1, 1 + static_cast<unsigned>(n) % 14, static_cast<unsigned>(n) % 3),
                              size, withTag ? test::id3v1Bytes(tag) : std::string());
    }
    void file(const std::string& rel, std::uint64_t size, const std::string& head = "x") {
        test::writeSparseFile(path(rel), head, size);
    }

    // Every folder's time: T0 plus its place in sorted order, plus `Changed` for the
    // folders named. Times are what the cache file records, so they are set exactly.
    void setTimes(const std::vector<std::string>& changed = {}) const {
        std::vector<std::string> folders;
        for (const auto& e : fs::recursive_directory_iterator(root_))
            if (e.is_directory()) folders.push_back(e.path().string());
        std::sort(folders.begin(), folders.end());
        // Deepest first: setting a folder's time does not touch its parent's.
        for (std::size_t i = folders.size(); i-- > 0;) {
            const std::string rel = folders[i].substr(root_.size() + 1);
            const bool touched = std::find(changed.begin(), changed.end(), rel) != changed.end();
            test::setMtime(folders[i], T0 + static_cast<std::int64_t>(i) * 10 + (touched ? Changed : 0));
        }
    }

private:
    std::string root_;
};

// Two shared folders of artists holding albums, and two all-files folders (one of them
// inside a shared folder).
void buildFirstTree(GoldenTree& t) {
    int n = 0;
    for (const char* album : {"Arrival", "Gold", "Waterloo"})
        for (int i = 1; i <= 8; ++i) t.song(std::string("music/Abba/") + album + "/0" + std::to_string(i) + " Song.mp3", ++n);
    t.file("music/Abba/Arrival/cover.jpg", 150000, "\xFF\xD8\xFF");
    for (int i = 1; i <= 12; ++i) t.song("music/Artist & Co/'90s Hits/" + std::to_string(i) + " Hit.mp3", ++n);
    t.file("music/Artist & Co/'90s Hits/notes.txt", 40);
    for (int i = 1; i <= 9; ++i) t.song("music/Artist & Co/100% Pure/Track " + std::to_string(i) + ".mp3", ++n, i % 4 != 0);
    t.file("music/Artist & Co/100% Pure/clip.avi", 300000, "RIFF");
    for (int i = 1; i <= 6; ++i) t.song("music/Zed/Singles/S" + std::to_string(i) + ".mp3", ++n);
    t.file("music/Zed/Singles/small.mp3", MinScanMp3Size - 1);
    t.file("music/Zed/Singles/broken.mp3", MinScanMp3Size, "no frame header here");
    t.file("music/Zed/Singles/intro.wav", 200000, "RIFF");
    t.file("music/Zed/Singles/tiny.png", 1000);
    t.file("music/Zed/Singles/lyrics.txt", 12);
    t.song("music/loose.mp3", ++n);
    t.file("music/empty-folder/readme.txt", 3);
    // The same song (name and size) as one in Arrival: recorded and sent once only.
    t.song("more/Dupes/01 Song.mp3", 1);
    for (int i = 1; i <= 3; ++i) t.song("more/Best/B" + std::to_string(i) + ".mp3", ++n);
    for (int i = 1; i <= 7; ++i) t.song("more/Live/L" + std::to_string(i) + ".mp3", ++n);
    t.file("all/docs/readme", 10);
    t.file("all/docs/report.pdf", 2000);
    t.file("all/docs/setup.exe", 3000);
    t.file("all/docs/pic.jpg", 500);
    t.song("all/song.mp3", ++n);
    t.setTimes();
}

// Moved, copied, deleted and renamed songs and folders.
void changeTree(GoldenTree& t) {
    fs::rename(t.path("music/Abba/Waterloo/03 Song.mp3"), t.path("music/Abba/Arrival/03 Song moved.mp3"));
    // Into a folder scanned before the one that holds it, which stays unchanged.
    fs::copy_file(t.path("more/Best/B2.mp3"), t.path("music/Zed/Singles/B2.mp3"));
    // Into a folder scanned before the one that holds it, which has changed too.
    fs::copy_file(t.path("more/Live/L2.mp3"), t.path("music/Zed/Singles/L2.mp3"));
    // Into a folder scanned after the one that holds it.
    fs::copy_file(t.path("music/Artist & Co/'90s Hits/5 Hit.mp3"), t.path("more/Live/5 Hit.mp3"));
    fs::remove(t.path("music/Artist & Co/'90s Hits/7 Hit.mp3"));
    fs::rename(t.path("music/Artist & Co/'90s Hits/1 Hit.mp3"), t.path("music/Artist & Co/'90s Hits/1 Hit (renamed).mp3"));
    fs::remove_all(t.path("music/Abba/Gold"));
    fs::rename(t.path("music/Artist & Co/100% Pure"), t.path("music/Artist & Co/100% Pure (Remastered)"));
    t.song("music/Zed/New Album/N1.mp3", 900);
    t.song("music/added.mp3", 901);
    fs::remove(t.path("music/empty-folder/readme.txt"));
    t.file("all/docs/added.txt", 5);
    t.setTimes({"music", "music/Abba", "music/Abba/Arrival", "music/Abba/Waterloo", "music/Zed", "music/Zed/Singles",
                "music/Zed/New Album", "more/Live", "music/Artist & Co", "music/Artist & Co/'90s Hits",
                "music/Artist & Co/100% Pure (Remastered)", "music/empty-folder", "all/docs"});
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

class GoldenRebuild : public ::testing::Test {
protected:
    test::LibraryTestEnv env;
    test::LibraryService service{env.values()};
    std::string root = env.path("tree");
    GoldenTree tree{root};

    // One session's rebuild and upload; returns the share list as posted, one request a line.
    std::string rebuildAndUpload() {
        service.clear();
        env.settings().SharedFolders = {root + "/music", root + "/more"};
        env.settings().AllFilesFolders = {root + "/all", root + "/music/Zed"};
        env.settings().ExcludedTypes = {".exe"};
        env.settings().publish();
        env.library().RebuildShareLibrary();
        EXPECT_TRUE(env.library().UploadShareList(UploadBoth));
        std::string list;
        for (const auto& r : service.requests())
            if (r.path.rfind("/stuff/tdv/", 0) == 0) list += r.path + " " + r.body + "\n";
        return replaceAll(list, root, RootMark);
    }
    std::string cacheFile() const { return replaceAll(platform::readFile(env.cacheFile()).value_or(""), root, RootMark); }

    void compare(const std::string& name, const std::string& actual) {
        const std::string golden = std::string(TDV_LIBRARY_GOLDEN_DIR) + "/" + name;
        if (std::getenv("TDV_RECORD_GOLDEN")) {
            ASSERT_TRUE(platform::writeFileAtomic(golden, actual, 0644)) << golden;
            return;
        }
        const std::optional<std::string> expected = platform::readFile(golden);
        ASSERT_TRUE(expected.has_value()) << golden << " is missing";
        EXPECT_TRUE(*expected == actual) << name << " differs from its recorded bytes (" << expected->size()
                                         << " recorded, " << actual.size() << " now)";
    }
};

TEST_F(GoldenRebuild, ShareListsAndCacheFilesMatchTheRecordedBytes) {
    buildFirstTree(tree);
    compare("first.posts", rebuildAndUpload());
    compare("first.cache", cacheFile());

    changeTree(tree);
    compare("changed.posts", rebuildAndUpload());
    compare("changed.cache", cacheFile());

    compare("unchanged.posts", rebuildAndUpload());
    compare("unchanged.cache", cacheFile());
}

}  // namespace
}  // namespace tdv::library
