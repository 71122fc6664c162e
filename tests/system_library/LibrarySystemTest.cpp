// The client binary, started with a prepared registry that shares one generated folder,
// reports exactly that folder's media files to the reference service binary.
#include "platform/RegistryStore.h"
#include "support/ClientAndServiceTest.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace tdv::test;

const std::string Mpeg1At128k44100 = mpeg1Layer3Header();
const std::string Mpeg2At64k22050("\xFF\xF3\x80\x00", 4);

class LibrarySystem : public ClientAndServiceTest {
protected:
    LibrarySystem()
        : ClientAndServiceTest({.keyB = "5A17C3E80F2B9D4461A7",
                                .formNotice = "Tolvane%20Dovrel%20library%20test",
                                .timeScale = "0.01"}) {}

    // The stored password form: the scrambled bytes as decimals joined by ",".
    std::string storedPassword(const std::string& password) const {
        std::string out;
        // Taken as unsigned char so that a byte above 127 prints as a positive decimal: bytes 5
        // and 200 give "5,200".
        for (unsigned char c : scrambled(password, setup().keyB)) {
            if (!out.empty()) out += ',';
            out += std::to_string(c);
        }
        return out;
    }

    // The registry key of a user who has been through the options: shares only `shared`.
    void prepareRegistry(const std::string& home, const std::string& shared, const std::string& downloads) {
        tdv::platform::RegistryKey key(home + "/registry", "Software\\Tolvane\\Dovrel");
        ASSERT_TRUE(key.create());
        ASSERT_TRUE(key.open());
        // With ShareAll "0" and both UloadAllDir values empty, UloadDir is the one folder offered
        // for sharing. DloadDir lies outside it.
        ASSERT_TRUE(key.setAll({{"ConnType", "DSL"},
                                {"DloadDir", downloads},
                                {"UloadDir", shared},
                                {"TolverID", "alice"},
                                {"TolverPW", storedPassword("right-pw")},
                                {"AlwaysAsk", "0"},
                                {"ShareAll", "0"},
                                {"MP3s", "1"},
                                {"Sounds", "1"},
                                {"Images", "1"},
                                {"Video", "1"},
                                {"SimulX", "3"},
                                {"ChatAccept", "1"},
                                {"LoadWithWindows", "1"},
                                {"UloadAllDir", ""},
                                {"UloadAllDirTypes", ""}}));
    }
};

// The files and the registry must be in place before the client starts, since its first scan and
// login work from them.
TEST_F(LibrarySystem, SharesThePreparedFolder) {
    startService();
    const std::string home = dir.file("home");
    const std::string shared = dir.file("shared");
    const std::string downloads = home + "/Downloads";
    std::filesystem::create_directories(downloads);

    writeSparseFile(shared + "/a.mp3", Mpeg2At64k22050, 500000);
    // The tag's values return in this file's row, where the comment's "%" is expected as "%25"
    // while "&" and the quotes stay as they are.
    writeSparseFile(shared + "/b song.mp3", Mpeg1At128k44100, 600000,
                    id3v1Bytes({"Hello & 'World'", "Band", "First Album", "1999", "100% fine", 12}));
    writeSparseFile(shared + "/notes.txt", "not media", 9);
    writeSparseFile(shared + "/pic.jpg", "\xFF\xD8\xFF", 200000);
    writeSparseFile(shared + "/short.mp3", Mpeg1At128k44100, 1000);   // below the MP3 minimum
    writeSparseFile(shared + "/small.jpg", "\xFF\xD8\xFF", 1000);     // below the media minimum
    // Ten zero bytes put the frame header off the start of the file, yet the row still expects
    // 44100 and 128. The empty album and comment must stay empty columns, and 255 is the highest
    // track number a byte holds.
    writeSparseFile(shared + "/sub/c.mp3", std::string(10, '\0') + Mpeg1At128k44100, 700000,
                    id3v1Bytes({"Third", "Other", "", "2001", "", 255}));
    writeSparseFile(shared + "/Temp/x.mp3", Mpeg1At128k44100, 600000);  // not a drive root's Temp: shared

    prepareRegistry(home, shared, downloads);
    startClient(home);
    ASSERT_TRUE(client->waitFor("You are Logged in as alice"));
    // Eight files were written; notes.txt, short.mp3 and small.jpg do not count, which leaves
    // five.
    ASSERT_TRUE(client->waitFor("You are Sharing 5 Files"));

    auto shares = lines(admin().get("/admin/shares?member=alice").value_or(""));
    // Columns for a song: name, folder, size, frequency, bit rate, track, title, artist, album,
    // comment, year. Without a tag the track is 0 and the rest are empty; a picture's row ends
    // with "I" after its size.
    const std::vector<std::string> expected{
        "x.mp3\t" + shared + "/Temp\t600000\t44100\t128\t0\t\t\t\t\t",  // "Temp" sorts before "a"
        "a.mp3\t" + shared + "\t500000\t22050\t64\t0\t\t\t\t\t",
        "b song.mp3\t" + shared + "\t600000\t44100\t128\t12\tHello & 'World'\tBand\tFirst Album\t100%25 fine\t1999",
        "c.mp3\t" + shared + "/sub\t700000\t44100\t128\t255\tThird\tOther\t\t\t2001",
        "pic.jpg\t" + shared + "\t200000\tI",
    };
    // Compares whole lists, so an extra file, a missing one or another order fails; so does an
    // unanswered request, which yields an empty list.
    EXPECT_EQ(shares, expected);

    // The client shares something, so its leech report says FALSE.
    auto sessions = lines(admin().get("/admin/sessions").value_or(""));
    ASSERT_EQ(sessions.size(), 1u);
    // The id runs from the seventh character to the last space: with that space at index 14, it is
    // the eight characters at 6 to 13.
    const std::string sessionId = sessions[0].substr(6, sessions[0].rfind(' ') - 6);
    EXPECT_TRUE(eventually([&] { return admin().get("/admin/leech?session=" + sessionId).value_or("") == "FALSE"; }))
        << admin().get("/admin/leech?session=" + sessionId).value_or("(no answer)");

    // The share library was saved in the program folder.
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(home + "/tdvCache.dat"); }));
}

}  // namespace

int main(int argc, char** argv) { return tdv::test::clientAndServiceMain(argc, argv); }
