// The retry list and its pass: a new search for each download that failed to start, a
// new start when a user still offers the file, and the end after two searches.
#include "DownloadFixture.h"

namespace tdv::napster::test {
namespace {

using tdv::test::eventually;

// Used both for the record's size and for the content the user serves, so the offered file agrees
// with what the record expects.
const std::size_t FileSize = 6000;
// The query a pass sends for a record with the default StoredName. A pass asks for up to 500
// results.
const std::string ReSearch = "FILENAME CONTAINS \"Blue\" MAX_RESULTS 500";

class RetryTest : public DownloadTest {
protected:
    // A record whose download found nothing in the cache and now waits for the pass.
    transfer::TransferRecord& waitingRecord(const std::string& md5, const std::string& fileName = StoredName) {
        auto& song = record(md5, FileSize, fileName);
        napDownloads().startDownload(song);
        EXPECT_TRUE(waitingForRetry(song));
        EXPECT_TRUE(downloadsEnded());
        return song;
    }
};

// The whole way back: the pass searches, caches the result with the record's checksum, and starts
// a download that takes it from the cache and fetches the file from lena.
TEST_F(RetryTest, PassFindsTheUserAgainAndTheDownloadStartsAnew) {
    const std::string content = fileContent(FileSize);
    FakeNapUser user("lena", UserFileName, content);
    napServer.addFile(user.file("md5-a", user.listenDirect()));
    // This file also matches the word "Blue" but has another checksum. If the pass cached whatever
    // it found, this entry would be left over at the end of the test.
    napServer.addFile(FakeNapUser("otto", "C:\\Blue Other.mp3", "x").file("md5-other", 1));
    auto& song = waitingRecord("md5-a");

    EXPECT_FALSE(napDownloads().retryPass(false)) << "a search that started the record: no new server next time";
    EXPECT_EQ(napServer.payloadsOf(200), std::vector<std::string>{ReSearch});
    ASSERT_TRUE(receiver.waitForCalls(1));
    EXPECT_TRUE(receiver.calls()[0].bytes == content);
    EXPECT_EQ(napDownloads().retryWaiting(), 0u);
    EXPECT_EQ(song.retriesLeft.load(), NapsterDownloadRetries - 1);
    // The download reports from its own thread, with a varying number of events in between, so
    // just the first two and the last have a fixed place.
    const auto events = observerOf(song).events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "transferRetrying");
    EXPECT_EQ(events[1], "transferStarted");
    EXPECT_EQ(events.back(), "completed:Completed download from Visitor");
    // Only the wanted checksum went into the cache, and the new download took it.
    EXPECT_TRUE(gateway().cachedResults().empty());
}

TEST_F(RetryTest, GivesUpWithConnectFailedAtTheThirdPassOnTheClock) {
    auto& song = waitingRecord("md5-gone");
    const auto start = clock.tickCount();
    ASSERT_TRUE(clock.runUntil([&] { return song.ended(); }, std::chrono::seconds(60)));
    EXPECT_EQ(observerOf(song).events(), (std::vector<std::string>{"transferRetrying", "transferStarted",
                                                                  "transferRetrying", "transferStarted",
                                                                  "connectFailed"}));
    EXPECT_GE(clock.tickCount() - start, 3 * RetryPeriodMs);
    // The clock runs ahead of the server's thread: the second search may still be on its way in.
    EXPECT_TRUE(eventually([&] { return napServer.payloadsOf(200).size() >= 2; }));
    EXPECT_EQ(napServer.payloadsOf(200), (std::vector<std::string>{ReSearch, ReSearch}));
    EXPECT_TRUE(eventually([&] { return napDownloads().retryWaiting() == 0; }));
}

// The return value is advice for the caller, and the argument is what changes the server: the
// second pass gets false and keeps the connection although the first returned true. The third pass
// logs in anew even though the record has no searches left by then.
TEST_F(RetryTest, PassWithoutAStartChoosesANewServerNextTime) {
    waitingRecord("md5-gone");
    EXPECT_TRUE(napDownloads().retryPass(false));
    const int logins = napServer.acknowledgedLogins();
    EXPECT_TRUE(napDownloads().retryPass(false));
    EXPECT_EQ(napServer.acknowledgedLogins(), logins) << "the connection stays";
    napDownloads().retryPass(true);
    EXPECT_EQ(napServer.acknowledgedLogins(), logins + 1);
    EXPECT_EQ(accountRequests("Finish").size(), 1u);
}

// A pass while logged out leaves the record as it was, with its retries unspent and no event sent.
// Asking for a new server opens no connection either.
TEST_F(RetryTest, NothingHappensWhileLoggedOutOfTheService) {
    auto& song = waitingRecord("md5-gone");
    values.setLoggedOut(true);
    EXPECT_FALSE(napDownloads().retryPass(true));
    EXPECT_TRUE(napDownloads().isWaitingForRetry(song));
    EXPECT_EQ(song.retriesLeft.load(), NapsterDownloadRetries);
    EXPECT_TRUE(observerOf(song).events().empty());
    EXPECT_EQ(napServer.connections(), 0);
}

struct WordCase {
    const char* fileName;
    const char* query;  // nothing: given up at the first pass without a search
};

// Leading numbers are passed over: "01 - Yellow Submarine.mp3" is searched as "Yellow" and "1999
// Prince.mp3" as "Prince". A name that yields no word ends its record at once.
TEST_F(RetryTest, SearchWordOfEachRecordAsTable) {
    const WordCase cases[] = {
        {"Blue Moon.mp3", "FILENAME CONTAINS \"Blue\" MAX_RESULTS 500"},
        {"01 - Yellow Submarine.mp3", "FILENAME CONTAINS \"Yellow\" MAX_RESULTS 500"},
        {"07 My2 song.mp3", nullptr},
        {"1999 Prince.mp3", "FILENAME CONTAINS \"Prince\" MAX_RESULTS 500"},
        {"99.mp3", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        // The server keeps its messages across the cases, so a case counts the searches added
        // since this point.
        const auto searches = napServer.payloadsOf(200).size();
        auto& song = waitingRecord(std::string("md5-") + c.fileName, c.fileName);
        napDownloads().retryPass(false);
        const auto sent = napServer.payloadsOf(200);
        if (c.query) {
            ASSERT_EQ(sent.size(), searches + 1);
            EXPECT_EQ(sent.back(), c.query);
            EXPECT_TRUE(napDownloads().isWaitingForRetry(song));
        } else {
            EXPECT_EQ(sent.size(), searches);
            // The retry is announced before the word is looked for, so both events arrive. A
            // record that has run out of searches gets connectFailed alone.
            EXPECT_EQ(observerOf(song).events(), (std::vector<std::string>{"transferRetrying", "connectFailed"}));
            EXPECT_FALSE(napDownloads().isWaitingForRetry(song));
        }
        // A record still waiting would be searched again in the next case's pass and spoil its
        // count.
        song.cancel();
        napDownloads().retryPass(false);  // drops it
    }
}

}  // namespace
}  // namespace tdv::napster::test
