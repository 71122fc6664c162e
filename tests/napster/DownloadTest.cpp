// Downloads from Napster users: the request to the server, the direct and the pushed
// dialogue with the user, and what goes to the retry list.
#include "DownloadFixture.h"
#include "ScriptedNapServer.h"

namespace tdv::napster::test {
namespace {

using tdv::test::eventually;

// One percent is 100 bytes, so a stop at 9600 or 9400 reads directly as 96 or 94 percent. An
// announced "9999" has one digit fewer and differs by a single byte.
const std::size_t FileSize = 10000;

// Completed and Interrupted both mean that the receiver was given the connection. Retried means
// that the dialogue failed before that, so the receiver has no call and the record has not ended.
enum class Outcome { Completed, Interrupted, Retried };

// A Retried case leaves the loop before bytesReceived is compared, so its 0 there is only a
// filler.
struct DirectCase {
    const char* name;
    FakeNapUser::Behaviour behaviour;
    std::string resumeOffset;
    Outcome outcome;
    std::size_t bytesReceived;  // from the offset
};

// Each row runs a whole download against a user of its own: list the file, search so that the
// result is cached, start the download, then compare what the receiver, the user and the observer
// saw. The server and the receiver live through all rows, so their records add up and are compared
// by count.
TEST_F(DownloadTest, DirectDownloadsAsTable) {
    // The resumed row expects 10000 - 4000 = 6000 bytes. The two rows where the user leaves early
    // start at offset 0, so the file position in stopAt is also the number of bytes received; they
    // hold the limit for a completed download between 94 and 96 percent.
    const DirectCase cases[] = {
        {"whole file", {}, "0", Outcome::Completed, FileSize},
        {"resumed", {}, "4000", Outcome::Completed, FileSize - 4000},
        {"size announced a few bytes at a time", napUser([](auto& b) { b.inPieces = true; }), "0", Outcome::Completed, FileSize},
        {"user gone at 96 percent", napUser([](auto& b) { b.stopAt = 9600; }), "0", Outcome::Completed, 9600},
        {"user gone at 94 percent", napUser([](auto& b) { b.stopAt = 9400; }), "0", Outcome::Interrupted, 9400},
        {"greeting other than 1", napUser([](auto& b) { b.greeting = '0'; }), "0", Outcome::Retried, 0},
        {"size announced differs", napUser([](auto& b) { b.announcedSize = "9999"; }), "0", Outcome::Retried, 0},
    };
    const std::string content = fileContent(FileSize);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A user and a checksum of its own per case: the server lists every earlier one too.
        const std::string nick = "lena" + std::to_string(n);
        // The increment stands here, after the nick has used n, so that the first row gets both
        // lena0 and md5-0. The check of the first 203 payload below relies on lena0.
        const std::string md5 = "md5-" + std::to_string(n++);
        FakeNapUser user(nick, UserFileName, content, c.behaviour);
        // The user must listen before it is listed, because the entry carries the port that
        // listenDirect returns. A port other than 0 is what leads to the direct dialogue; the push
        // tests list port 0.
        napServer.addFile(user.file(md5, user.listenDirect()));
        findOnServer("blue");
        auto& song = record(md5, FileSize, StoredName, c.resumeOffset);
        const auto callsBefore = receiver.calls().size();

        napDownloads().startDownload(song);
        if (c.outcome == Outcome::Retried) {
            ASSERT_TRUE(waitingForRetry(song));
            EXPECT_EQ(receiver.calls().size(), callsBefore);
            EXPECT_FALSE(song.ended());
            continue;
        }
        // The receiver's call is awaited first and the end of the download second, so that the
        // bytes and the last observer event are complete when they are compared.
        ASSERT_TRUE(receiver.waitForCalls(callsBefore + 1));
        ASSERT_TRUE(downloadsEnded());
        const auto call = receiver.calls().back();
        EXPECT_EQ(call.song, &song);
        EXPECT_EQ(call.name, StoredName);
        EXPECT_EQ(call.total, static_cast<std::int64_t>(FileSize));
        EXPECT_EQ(call.offset, std::stoll(c.resumeOffset));
        EXPECT_TRUE(call.napsterMode);
        EXPECT_EQ(call.bytes.size(), c.bytesReceived);
        // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of a failure message.
        // For the resumed row the expected piece is positions 4000 to 9999.
        EXPECT_TRUE(call.bytes == content.substr(call.offset, c.bytesReceived)) << "byte for byte from the offset";
        EXPECT_EQ(user.requests(), std::vector<std::string>{"napuser \"" + UserFileName + "\" " + c.resumeOffset});
        const auto& events = observerOf(song);
        EXPECT_TRUE(events.has("status:Connected"));
        EXPECT_EQ(events.last(), c.outcome == Outcome::Completed ? "completed:Completed download from Visitor"
                                                                 : "interrupted:Lost connection while downloading from Visitor");
        // Only a download that failed to start is retried; a broken one has ended.
        EXPECT_FALSE(napDownloads().isWaitingForRetry(song));
    }
    // The retried rows count too: the server is asked for the user's address before the user's
    // greeting or size can be found wrong. No row may send a push request (500).
    EXPECT_EQ(napServer.payloadsOf(203).size(), std::size(cases));
    EXPECT_EQ(napServer.payloadsOf(203)[0], "lena0 \"" + UserFileName + "\"");
    EXPECT_TRUE(napServer.payloadsOf(500).empty());
    EXPECT_FALSE(napDownloads().pushListener().running()) << "opened by the first push download only";
}

// The roles are turned round: the user connects to the gateway's push listener, and the download
// claims that connection while it waits. The second round also covers a "SEND" and an announcement
// that arrive three bytes at a time.
TEST_F(DownloadTest, PushedDownloadArrivesByteIdentical) {
    const std::string content = fileContent(FileSize);
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "announcement in pieces" : "announcement whole");
        // The server still lists the first round's file in the second, and the search for "moon"
        // finds both. The nick and the checksum built from it keep the rounds apart.
        const std::string nick = inPieces ? "kim" : "lena";
        FakeNapUser user(nick, UserFileName, content, napUser([&](auto& b) { b.inPieces = inPieces; }));
        user.logInTo(napServer);
        // The server finds the target of a push by the nick of a logged-in client, so a download
        // started earlier could have its push dropped.
        ASSERT_TRUE(eventually([&] { return user.loggedIn(); }));
        napServer.addFile(user.file(nick + "-md5", 0));
        findOnServer("moon");
        auto& song = record(nick + "-md5", FileSize);
        const auto callsBefore = receiver.calls().size();

        napDownloads().startDownload(song);
        // The push arrives in real time while the download waits on the clock.
        ASSERT_TRUE(eventually([&] { return napDownloads().pushListener().pendingCount() == 1; }));
        // The test clock moves only now that the pushed connection is pending. Run earlier, it
        // could use up the whole push wait before the user had connected in real time.
        ASSERT_TRUE(clock.runUntil([&] { return receiver.calls().size() > callsBefore; }));
        ASSERT_TRUE(downloadsEnded());

        const auto call = receiver.calls().back();
        EXPECT_TRUE(call.bytes == content) << call.bytes.size() << " bytes";
        EXPECT_EQ(call.name, StoredName);
        EXPECT_TRUE(call.napsterMode);
        EXPECT_EQ(user.requests(), std::vector<std::string>{"0"}) << "the resume offset, sent on the pushed connection";
        EXPECT_EQ(napServer.payloadsOf(500).back(), nick + " \"" + UserFileName + "\"");
        EXPECT_TRUE(napServer.pushes().back().forwarded);
        EXPECT_EQ(observerOf(song).last(), "completed:Completed download from Visitor");
        EXPECT_EQ(napDownloads().pushListener().pendingCount(), 0u);
    }
    EXPECT_TRUE(napDownloads().pushListener().running());
}

// The announcement is wrong by one byte in its size, so the connection stays pending, no download
// claims it, and the wait runs to its end.
TEST_F(DownloadTest, PushOfAnotherSizeIsNotTakenAndTheWaitEndsInTheRetryList) {
    FakeNapUser user("lena", UserFileName, fileContent(FileSize), napUser([](auto& b) { b.announcedSize = "9999"; }));
    user.logInTo(napServer);
    ASSERT_TRUE(eventually([&] { return user.loggedIn(); }));
    napServer.addFile(user.file("md5-a", 0));
    findOnServer("blue");
    auto& song = record("md5-a", FileSize);
    const auto start = clock.tickCount();

    napDownloads().startDownload(song);
    ASSERT_TRUE(eventually([&] { return napDownloads().pushListener().pendingCount() == 1; }));
    values.setLoggedOut(true);  // the retry passes the clock runs into leave the record alone
    ASSERT_TRUE(clock.runUntil([&] { return napDownloads().isWaitingForRetry(song); }));
    // The lower bound is one step less than the number of tries, which allows for a try that is
    // not followed by a full step.
    EXPECT_GE(clock.tickCount() - start, (PushWaitTries - 1) * PushWaitStepMs);
    EXPECT_EQ(napDownloads().pushListener().pendingCount(), 0u) << "unclaimed for the whole push wait: closed";
    EXPECT_TRUE(receiver.calls().empty());
    EXPECT_EQ(napServer.payloadsOf(500).size(), 1u);
    EXPECT_FALSE(song.ended());
}

TEST_F(DownloadTest, CancelEndsThePushWaitAndThePassDropsTheRecordQuietly) {
    // The user is not logged in: the server cannot forward the push.
    napServer.addFile(FakeNapUser("lena", UserFileName, fileContent(FileSize)).file("md5-a", 0));
    findOnServer("blue");
    auto& song = record("md5-a", FileSize);
    napDownloads().startDownload(song);
    // The server records a push after it has tried to forward it, so the forwarded flag is final
    // once the entry appears.
    ASSERT_TRUE(eventually([&] { return napServer.pushes().size() == 1; }));
    EXPECT_FALSE(napServer.pushes()[0].forwarded);

    values.setLoggedOut(true);  // the retry passes the clock runs into leave the record alone
    // Cancelling during the push wait still puts the record on the retry list; it is the next pass
    // that removes it. The pass must neither search again nor report a second end to the observer.
    song.cancel();
    ASSERT_TRUE(clock.runUntil([&] { return napDownloads().isWaitingForRetry(song); }));
    values.setLoggedOut(false);
    const auto searches = napServer.payloadsOf(200).size();
    EXPECT_FALSE(napDownloads().retryPass(false));
    EXPECT_EQ(napDownloads().retryWaiting(), 0u);
    EXPECT_EQ(observerOf(song).last(), "cancelled");
    EXPECT_EQ(observerOf(song).terminalCount(), 1);
    EXPECT_EQ(napServer.payloadsOf(200).size(), searches);
}

TEST_F(DownloadTest, ResultsWithoutAChecksumAreToldApartByTheirNames) {
    // Servers give users whose client sends no checksum one of zeros; two such files of
    // one size differ only by name.
    const std::string zeros(32, '0');
    FakeNapUser lena("lena", UserFileName, fileContent(FileSize));
    // Same size, same checksum and a name that "blue" also finds, but every byte is an 'o', so
    // data taken from the wrong user would show.
    FakeNapUser otto("otto", "D:\\mp3\\Blue Train.mp3", std::string(FileSize, 'o'));
    napServer.addFile(lena.file(zeros, lena.listenDirect()));
    napServer.addFile(otto.file(zeros, otto.listenDirect()));
    findOnServer("blue");
    ASSERT_EQ(gateway().cachedResults().size(), 2u);

    // Of one checksum and speed the later result stands first: otto's.
    ASSERT_EQ(gateway().cachedResults().front().nick, "otto");

    auto& song = record(zeros, FileSize, StoredName);
    napDownloads().startDownload(song);
    ASSERT_TRUE(receiver.waitForCalls(1));
    ASSERT_TRUE(downloadsEnded());
    // Lena is asked although otto's result stands first, because her file name without its folders
    // equals the record's name. Her result then leaves the cache.
    EXPECT_EQ(napServer.payloadsOf(203), std::vector<std::string>{"lena \"" + UserFileName + "\""});
    EXPECT_EQ(receiver.calls().back().name, StoredName);
    EXPECT_TRUE(receiver.calls().back().bytes == fileContent(FileSize));
    ASSERT_EQ(gateway().cachedResults().size(), 1u);
    EXPECT_EQ(gateway().cachedResults().front().nick, "otto") << "the other user's result stays for its own ticket";
}

// Checksum and name match and only the size is one byte off. The result must stay in the cache,
// and the server must not be asked for the file.
TEST_F(DownloadTest, AResultOfAnotherSizeIsNotTaken) {
    FakeNapUser lena("lena", UserFileName, fileContent(FileSize));
    napServer.addFile(lena.file("md5-a", lena.listenDirect()));
    findOnServer("blue");
    auto& song = record("md5-a", FileSize + 1);
    napDownloads().startDownload(song);
    ASSERT_TRUE(waitingForRetry(song));
    EXPECT_TRUE(napServer.payloadsOf(203).empty());
    EXPECT_EQ(gateway().cachedResults().size(), 1u);
}

TEST_F(DownloadTest, WithoutACachedResultTheRecordWaitsForRetryAndTheServerIsNotAsked) {
    auto& song = record("md5-unknown", FileSize);
    napDownloads().startDownload(song);
    ASSERT_TRUE(waitingForRetry(song));
    EXPECT_TRUE(napServer.payloadsOf(203).empty());
    EXPECT_TRUE(observerOf(song).events().empty());
}

struct ServerReplyCase {
    const char* name;
    std::string reply;  // to the download request
};

TEST_F(DownloadTest, RepliesThatStartNoDownloadSendTheRecordToRetryAsTable) {
    platform::TcpSocket closed;
    // Binding to port 0 yields a free port, and closing the socket leaves nobody listening there,
    // so a connection to it is refused.
    ASSERT_TRUE(closed.bind("127.0.0.1", 0));
    const std::string nowhere = std::to_string(closed.localPort());
    closed.close();
    const ServerReplyCase cases[] = {
        {"no reply", ""},
        {"get error", napMessage(206, "lena \"" + UserFileName + "\"")},
        {"acknowledgement without quotes", napMessage(204, "lena 16777343 " + nowhere + " Blue.mp3 md5-a 3")},
        {"acknowledgement naming a folder", napMessage(204, "lena 16777343 " + nowhere + " \"C:\\Music\\..\" md5-a 3")},
        {"user unreachable", napMessage(214, "1 2 3") + napMessage(204, "lena 16777343 " + nowhere + " \"" +
                                                                          UserFileName + "\" md5-a 3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first reply answers the login and the second the download request, which is why
        // exactly two messages are expected below.
        ScriptedNapServer server({napMessage(3, "anon@napster.com"), c.reply});
        redirector.setReplies({server.redirectorReply()});
        locked([](Napster& n) { return n.ensureConnected(true); });
        // The result goes straight into the cache, since a search would use up a scripted reply.
        // Its size of 10000 has to equal FileSize, or the record would not match it.
        locked([](Napster& n) {
            n.cacheResult(NapResult{UserFileName, "lena", "md5-a", 10000, 128, 44100, 200, FreshResultLifetime, 16777343, 3});
            return true;
        });
        auto& song = record("md5-a", FileSize);
        napDownloads().startDownload(song);
        ASSERT_TRUE(waitingForRetry(song));
        ASSERT_TRUE(downloadsEnded());
        ASSERT_EQ(server.received().size(), 2u);
        EXPECT_EQ(server.received()[1], (WireMessage{203, "lena \"" + UserFileName + "\""}));
        EXPECT_TRUE(receiver.calls().empty());
        EXPECT_FALSE(song.ended());
    }
}

TEST_F(DownloadTest, SilentUserNeverHoldsTheNapsterLock) {
    clock.setSocketScale(0.01);
    FakeNapUser user("lena", UserFileName, fileContent(FileSize), napUser([](auto& b) { b.silent = true; }));
    napServer.addFile(user.file("md5-a", user.listenDirect()));
    findOnServer("blue");
    auto& song = record("md5-a", FileSize);
    napDownloads().startDownload(song);
    // A connection counted by the user means that the download is now inside the dialogue, waiting
    // for a greeting that does not come. Only then does trying the lock prove anything.
    ASSERT_TRUE(eventually([&] { return user.connections() == 1; }));

    // While the user says nothing, searches and other downloads can use the connection.
    ASSERT_TRUE(gateway().napsterLock().try_lock());
    gateway().napsterLock().unlock();
    ASSERT_TRUE(waitingForRetry(song)) << "the receive time-out ends the dialogue";
    EXPECT_EQ(observerOf(song).last(), "status:Connected");
}

// Besides text that is no number, the rows cover a negative size, a negative offset and an offset
// past the end (6000 of 5000). The events are read without waiting, so the record must have ended
// by the time startDownload returns.
TEST_F(DownloadTest, NumbersThatAreNoSizeEndTheRecordAtOnce) {
    const std::pair<std::string, std::string> cases[] = {{"-5", "0"}, {"abc", "0"}, {"", "0"}, {"5000", "6000"}, {"5000", "-1"}};
    for (const auto& [size, offset] : cases) {
        SCOPED_TRACE(size + " from " + offset);
        auto& song = record("md5-a", 0, StoredName, offset);
        // record() takes an unsigned size, so the text under test is written over it afterwards.
        song.sizeText = size;
        napDownloads().startDownload(song);
        EXPECT_EQ(observerOf(song).events(), std::vector<std::string>{"connectFailed"});
    }
    EXPECT_EQ(napDownloads().retryWaiting(), 0u);
    EXPECT_TRUE(napServer.payloadsOf(203).empty());
}

// Two downloads are held at different points, one waiting for a push that cannot come and one
// reading from a silent user. Destroying the downloads object has to end both without running the
// clock.
TEST_F(DownloadTest, ExitEndsAPushWaitAndADownloadInProgress) {
    FakeNapUser silent("otto", "C:\\otto.mp3", fileContent(100), napUser([](auto& b) { b.silent = true; }));
    napServer.addFile(silent.file("md5-o", silent.listenDirect()));
    napServer.addFile(FakeNapUser("lena", UserFileName, fileContent(FileSize)).file("md5-a", 0));
    // The letter "o" occurs in both file names, so one search caches both results.
    findOnServer("o");
    napDownloads().startDownload(record("md5-a", FileSize));
    napDownloads().startDownload(record("md5-o", 100, "otto.mp3"));
    ASSERT_TRUE(eventually([&] { return napServer.pushes().size() == 1 && silent.connections() == 1; }));
    downloads.reset();  // returns: the push wait sees the stop, the user's connection is shut
    EXPECT_TRUE(receiver.calls().empty());
}

}  // namespace
}  // namespace tdv::napster::test
