/*
 * Checks how ended transfers are kept between runs: first the text form, by turning rows into text
 * and back, then the EndedTransfers list, which reads its file when it is built and writes it when
 * it changes. Building a second list on the same path plays the next start of the program. Text
 * and list alike keep no more than MaxEndedTransfers rows and drop the oldest first.
 */
#include "transfer/records/EndedTransfers.h"

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "support/TempDir.h"
#include "transfer/records/StoredFields.h"

namespace tdv::transfer {
namespace {

using core::EndedTransferRow;
using core::TransferEnd;

// Rows made with the same arguments are equal in every field, which the tests of remove rely on.
// The last value, false, marks a download; the stored line has a D for it.
EndedTransferRow row(const std::string& name, TransferEnd end = TransferEnd::Completed, std::int64_t at = 1700000000) {
    return {name, "/home/a/Downloads", "eve", "Completed download from eve", 4096, end, at, false};
}

class EndedTransfersTest : public ::testing::Test {
protected:
    test::TempDir dir;
    const std::string store = dir.file(EndedTransfersFileName);
};

TEST_F(EndedTransfersTest, RowsComeBackAsTheyWere) {
    // Tabs and line ends would split a stored line if they were not escaped, and the literal %41
    // must not come back as the letter A. The size is the largest unsigned 64-bit number, and the
    // last time does not fit into a signed 32-bit one.
    const std::vector<EndedTransferRow> rows{
        row("plain.mp3"),
        {"tab\there%41.mp3", "/line\nbreak\r", "bob\t%", "Could not open /x\ty", 0, TransferEnd::Failed, 0, false},
        {"sent.ogg", "/music", "carol", "carol cancelled download", 18446744073709551615u, TransferEnd::Cancelled,
         4102444800, true},
    };
    EXPECT_EQ(parseEndedTransfers(endedTransfersText(rows)), rows);
}

TEST_F(EndedTransfersTest, LinesThatDoNotParseAreLeftOut) {
    // The order in a stored line is name, folder, peer, size, end, time, direction, text, so the
    // text stands last here though it is fourth in the row.
    const std::string good = "a.mp3\t/f\teve\t10\tC\t5\tD\tdone\n";
    const std::string text = good +
                             "b.mp3\t/f\teve\t10\tC\t5\tD\n"              // a field missing
                             "b.mp3\t/f\teve\t10\tC\t5\tD\tdone\tmore\n"  // one too many
                             "b.mp3\t/f\teve\t10\tZ\t5\tD\tdone\n"        // no such end
                             "b.mp3\t/f\teve\t10\tC\t5\tS\tdone\n"        // no such direction
                             "b.mp3\t/f\teve\t-1\tC\t5\tD\tdone\n"        // negative size
                             "b.mp3\t/f\teve\t10\tC\t9223372036854775808\tD\tdone\n"  // beyond the time's range
                             "b.mp3\t/f\teve\t10\tC\t5x\tD\tdone\n"
                             "b%4\t/f\teve\t10\tC\t5\tD\tdone\n"          // an escape cut short
                             "\t/f\teve\t10\tC\t5\tD\tdone\n"             // no name
                             + std::string(MaxStoredPathLength + 1, 'n') + "\t/f\tp\t10\tC\t5\tD\tdone\n"
                             "b.mp3\t/f\t" + std::string(MaxStoredTextLength + 1, 'p') + "\t10\tC\t5\tD\tdone\n"
                             "\n" + good;
    // Good lines stand before and after the bad ones, so a bad line costs only itself and does not
    // stop the reading. The two equal rows are not merged.
    EXPECT_EQ(parseEndedTransfers(text),
              (std::vector<EndedTransferRow>{{"a.mp3", "/f", "eve", "done", 10, TransferEnd::Completed, 5, false},
                                             {"a.mp3", "/f", "eve", "done", 10, TransferEnd::Completed, 5, false}}));
}

TEST_F(EndedTransfersTest, OnlyTheLatestRowsAreKept) {
    std::vector<EndedTransferRow> many;
    // A hundred rows too many, numbered from 0: rows 0 to 99 have to go, so the first one left is
    // 100.mp3.
    for (std::size_t i = 0; i < MaxEndedTransfers + 100; ++i) many.push_back(row(std::to_string(i) + ".mp3"));
    const auto read = parseEndedTransfers(endedTransfersText(many));
    ASSERT_EQ(read.size(), MaxEndedTransfers);
    EXPECT_EQ(read.front().name, "100.mp3");
    EXPECT_EQ(read.back().name, std::to_string(MaxEndedTransfers + 99) + ".mp3");

    EndedTransfers list(store);
    // The loop runs up to and including the limit and so adds one row too many, which pushes out
    // 0.mp3.
    for (std::size_t i = 0; i <= MaxEndedTransfers; ++i) list.add(row(std::to_string(i) + ".mp3"));
    ASSERT_EQ(list.list().size(), MaxEndedTransfers);
    EXPECT_EQ(list.list().front().name, "1.mp3") << "the oldest went first";
    EXPECT_EQ(EndedTransfers(store).list(), list.list()) << "as the next start reads it";
}

TEST_F(EndedTransfersTest, ChangesAreSavedAtOnceAndReadAtTheNextStart) {
    {
        EndedTransfers list(store);
        EXPECT_TRUE(list.list().empty());
        list.add(row("a.mp3"));
        list.add(row("b.mp3", TransferEnd::Failed));
        list.add(row("a.mp3"));  // the same file again, ended the same way
        // The list holds a, b, a at this point. Removing takes out the first equal row only, which
        // leaves b, a.
        list.remove(row("a.mp3"));
        // Removing a row that is not in the list changes nothing and is no error.
        list.remove(row("never listed.mp3"));
        EXPECT_TRUE(list.saved());
    }
    // Looks like the leftover of a save that was broken off. The next list has to delete it and
    // take its rows from the real file.
    ASSERT_TRUE(platform::writeFileAtomic(store + ".tmp-abc123", "half a save"));
    EndedTransfers next(store);
    EXPECT_EQ(next.list(), (std::vector<EndedTransferRow>{row("b.mp3", TransferEnd::Failed), row("a.mp3")}))
        << "one of two equal rows went, the other stays";
    EXPECT_FALSE(platform::fileExists(store + ".tmp-abc123"));
    next.clear();
    EXPECT_TRUE(next.list().empty());
    EXPECT_FALSE(platform::fileExists(store)) << "nothing kept leaves no file";
}

TEST_F(EndedTransfersTest, AFailedSaveIsReportedAndTheListKept) {
    // The folder does not exist, so the list starts empty and the save has nowhere to write its
    // file.
    EndedTransfers list(dir.file("no such folder/" + std::string(EndedTransfersFileName)));
    list.add(row("a.mp3"));
    EXPECT_FALSE(list.saved());
    EXPECT_EQ(list.list(), std::vector<EndedTransferRow>{row("a.mp3")});
}

}  // namespace
}  // namespace tdv::transfer
