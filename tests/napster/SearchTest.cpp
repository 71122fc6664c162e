// Searches for the service: the search thread, the results post with its acceptance rule
// and attempts, the result cache and its aging.
#include "NapsterFixture.h"
#include "ScriptedNapServer.h"
#include "support/Eventually.h"

#include <mutex>

namespace tdv::napster::test {
namespace {

using tdv::test::eventually;
using tdv::test::formField;

// Runs searches from the ticket text to the post and the cache. A search thread asks the Napster
// server, posts the collected results to the service, and caches them once the service accepts the
// post. The tests look at the three ends: queries on napServer, posts on service, and the
// gateway's cache.
class SearchTest : public NapsterTest {
protected:
    // The server matches without regard to case: "blue" finds md5-a and then md5-b, "yellow" finds
    // md5-c. The expected lists below depend on this order of adding.
    void SetUp() override {
        NapsterTest::SetUp();
        napServer.addFile(file("lena", "C:\\Music\\Blue Moon.mp3", "md5-a", 3));
        napServer.addFile(file("otto", "blue suede shoes.mp3", "md5-b", 1));
        napServer.addFile(file("kim", "Yellow.mp3", "md5-c", 2));
    }
    // Runs the ticket's search and waits for its thread to end.
    void search(const std::string& ticketText) {
        // The start just launches the thread, so the wait is what lets a test read posts and cache
        // without polling. A failed ASSERT here leaves this helper, not the test that called it.
        ASSERT_TRUE(gateway().startServiceSearch(ticketText));
        ASSERT_TRUE(gateway().waitForSearches(30000));
    }
    std::vector<std::string> cachedMd5s() {
        std::vector<std::string> out;
        for (const auto& r : gateway().cachedResults()) out.push_back(r.md5);
        return out;
    }
};

TEST_F(SearchTest, TicketSearchIsPostedToTheServiceAndCached) {
    search(ticket("blue", "q-17"));
    EXPECT_EQ(napServer.payloadsOf(200), std::vector<std::string>{"FILENAME CONTAINS \"blue\" MAX_RESULTS 100"});
    const auto posts = service.requests(ResultsPath);
    ASSERT_EQ(posts.size(), 1u);
    // The lists run in parallel, joined by "|", with spaces turned into "*" and the folder cut
    // from the name. The sizes equal 1000 plus the length of the full stored name: 22 characters
    // with the folder for the first, 20 for the second.
    EXPECT_EQ(posts[0].body, "UserID=sess42&QueryID=q-17&IP=127.0.0.2&Port=" + std::to_string(napServer.port()) +
                                 "&Num=2&Name=Blue*Moon.mp3|blue*suede*shoes.mp3&Size=1022|1020&Freq=44100|44100"
                                 "&Bits=128|128&Speed=3|1&MD5=md5-a|md5-b&SearchTerm=blue&SearchBits=0&SearchFreq=0");
    EXPECT_EQ(posts[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    EXPECT_EQ(cachedMd5s(), (std::vector<std::string>{"md5-a", "md5-b"}));
    const auto cached = gateway().cachedResults();
    EXPECT_EQ(cached[0].nick, "lena");
    // The cache keeps the folder that the post leaves out, because a download has to ask the user
    // for the file by its full name.
    EXPECT_EQ(cached[0].fileName, "C:\\Music\\Blue Moon.mp3");
    EXPECT_EQ(cached[0].ip, 16777343u);
    EXPECT_EQ(cached[0].lifetime, FreshResultLifetime);
}

// Two hosts are in play once the session has its own: the account comes from the session host,
// while the results still go to the default one.
TEST_F(SearchTest, ResultsGoToTheDefaultHostWhileAccountingUsesTheSessionHost) {
    tdv::test::FakeService optimal;
    optimal.script(AccountPath, {TestReplyNotice + "napuser nappass"});
    values.setServiceHost(optimal.host());
    search(ticket("yellow", "q1"));
    EXPECT_EQ(optimal.count(AccountPath), 1);
    EXPECT_EQ(service.count(AccountPath), 0);
    EXPECT_EQ(service.count(ResultsPath), 1);
    EXPECT_EQ(optimal.count(ResultsPath), 0);
}

// An empty search is still posted, with its list fields present but empty, so the service learns
// that the query was answered. The results cached by the first search stay.
TEST_F(SearchTest, SearchWithoutResultsPostsACountOfZeroAndKeepsTheCache) {
    search(ticket("blue", "q1"));
    search(ticket("nothing like it", "q2"));
    const auto posts = service.requests(ResultsPath);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].body, "UserID=sess42&QueryID=q2&IP=127.0.0.2&Port=" + std::to_string(napServer.port()) +
                                 "&Num=0&Name=&Size=&Freq=&Bits=&Speed=&MD5=&SearchTerm=nothing*like*it"
                                 "&SearchBits=0&SearchFreq=0");
    EXPECT_EQ(cachedMd5s(), (std::vector<std::string>{"md5-a", "md5-b"}));
    EXPECT_EQ(napServer.connections(), 1) << "flag 1 searches on the current connection";
}

TEST_F(SearchTest, NewServerFlagDropsTheConnectionAndItsCacheFirst) {
    search(ticket("blue", "q1"));
    // The last argument is the ticket's flag, and 0 asks for a new server. The old account is
    // finished and the "blue" results are dropped before this search adds its own.
    search(ticket("yellow", "q2", 0));
    EXPECT_EQ(napServer.connections(), 2);
    EXPECT_EQ(accountRequests("Finish").size(), 1u);
    EXPECT_EQ(cachedMd5s(), std::vector<std::string>{"md5-c"});
}

// Results enter the cache after the service has accepted them, so a post that is refused to the
// end leaves it empty.
TEST_F(SearchTest, ServiceThatNeverAcceptsGetsTenAttemptsAndNothingIsCached) {
    service.script(ResultsPath, {"Nope?"});
    search(ticket("blue", "q1"));
    EXPECT_EQ(service.count(ResultsPath), ResultsPostAttempts);
    EXPECT_TRUE(gateway().cachedResults().empty());
}

// A results post the service never answers waits within the search's turn at napsterLock:
// the attempt under way when the turn ends is the last one.
TEST_F(SearchTest, AResultsPostTheServiceNeverAnswersEndsWithTheTurn) {
    clock.setSocketScale(0.01);  // each unanswered attempt: its 2 s floor of real time
    service.holdRequestsTo(ResultsPath);
    ASSERT_TRUE(gateway().startServiceSearch(ticket("blue", "q1")));
    ASSERT_TRUE(service.waitForHeldRequest());
    clock.advance(MaxNapsterHoldMs);
    EXPECT_TRUE(gateway().waitForSearches(30000));
    EXPECT_EQ(service.count(ResultsPath), 1) << "no attempt after the turn ended";
    service.release();
}

TEST_F(SearchTest, AcceptanceOnALaterAttemptStopsTheAttempts) {
    // "Spam" is refused and "Spam?" accepted, so the question mark counts. It isn't enough by
    // itself, since "Bad!?" has one too.
    service.script(ResultsPath, {"Bad!?", "Spam", "Spam?"});
    search(ticket("blue", "q1"));
    EXPECT_EQ(service.count(ResultsPath), 3);
    EXPECT_EQ(cachedMd5s(), (std::vector<std::string>{"md5-a", "md5-b"}));
}

// A status of 500 uses up one attempt and the post is tried again, just as after a refused reply.
TEST_F(SearchTest, ErrorPagesCountAsAttempts) {
    service.status(ResultsPath, 500);
    search(ticket("blue", "q1"));
    EXPECT_EQ(service.count(ResultsPath), ResultsPostAttempts);
    EXPECT_TRUE(gateway().cachedResults().empty());
}

TEST_F(SearchTest, MalformedTicketRunsNothing) {
    // The first ticket lacks the quote that closes the term. In the second the query ID holds
    // "&Num=9", which would add a field of its own to the posted form. Both are refused before a
    // thread or a connection exists.
    EXPECT_FALSE(gateway().startServiceSearch("SearchOtherServers\"blue<<<0?0?-1?100?q?1?"));
    EXPECT_FALSE(gateway().startServiceSearch("SearchOtherServers\"blue\"<<<0?0?-1?100?q&Num=9?1?"));
    EXPECT_TRUE(gateway().waitForSearches(30000));
    EXPECT_EQ(napServer.connections(), 0);
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(SearchTest, UnconnectableSearchIsAbandonedWithoutAPost) {
    // An empty reply names no server, so there is no connection and no search to report.
    redirector.setReplies({""});
    search(ticket("blue", "q1"));
    EXPECT_EQ(service.count(ResultsPath), 0);
}

TEST_F(SearchTest, ResultPayloadsThatDoNotParseOrCannotBePostedAreSkipped) {
    const std::string good = "\"good.mp3\" m1 10 128 44100 60 lena 16777343 3";
    // The first reply answers the login, the second the search. Its bytes hold an unclosed name, a
    // result with too few fields, an unrelated 214 that must not end the collection, the good
    // result, and two with "|" in the name or checksum, which would shift the joined lists of the
    // post. The 202 ends the results.
    ScriptedNapServer server({napMessage(3, "ok"),
                              napMessage(201, "\"no closing quote m2 10 128 44100 60 lena 1 3") +
                                  napMessage(201, "\"short.mp3\" m3 10 128") + napMessage(214, "1 2 3") +
                                  napMessage(201, good) + napMessage(201, "\"a|b.mp3\" m4 10 128 44100 60 x 1 3") +
                                  napMessage(201, "\"c.mp3\" m|5 10 128 44100 60 x 1 3") + napMessage(202, "")});
    redirector.setReplies({server.redirectorReply()});
    search(ticket("x", "q1"));
    const auto posts = service.requests(ResultsPath);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts[0].body.find("&Num=1&Name=good.mp3&Size=10&Freq=44100&Bits=128&Speed=3&MD5=m1&"),
              std::string::npos)
        << posts[0].body;
    EXPECT_EQ(cachedMd5s(), std::vector<std::string>{"m1"});
}

TEST_F(SearchTest, ErrorMessageEndsTheCollection) {
    // The 404 stands between two results in one reply. What came before it is kept and posted, and
    // the one behind it is not collected.
    ScriptedNapServer server({napMessage(3, "ok"), napMessage(201, "\"one.mp3\" m1 1 2 3 4 n 1 3") +
                                                       napMessage(404, "search failed") +
                                                       napMessage(201, "\"late.mp3\" m2 1 2 3 4 n 1 3")});
    redirector.setReplies({server.redirectorReply()});
    search(ticket("x", "q1"));
    EXPECT_EQ(cachedMd5s(), std::vector<std::string>{"m1"});
}

// Slow goes behind lena but ahead of otto, because its checksum already has a run; fast then goes
// to the front of that run. The cache order thus differs from the order in which the results
// arrived.
TEST_F(SearchTest, SameChecksumStandsTogetherFastestFirst) {
    napServer.addFile(file("slow", "blue copy.mp3", "md5-a", 2));
    napServer.addFile(file("fast", "blue again.mp3", "md5-a", 5));
    search(ticket("blue", "q1"));
    std::vector<std::pair<std::string, int>> order;
    for (const auto& r : gateway().cachedResults()) order.emplace_back(r.nick, r.linkSpeed);
    // Collected: lena(a,3) otto(b,1) slow(a,2) fast(a,5).
    EXPECT_EQ(order, (std::vector<std::pair<std::string, int>>{{"fast", 5}, {"lena", 3}, {"slow", 2}, {"otto", 1}}));
}

// Passing a list to runSearch hands the results to the caller and skips both the post and the
// cache. The connection has to be made first, which ensureConnected does here.
TEST_F(SearchTest, CollectedSearchForADownloadIsNeitherPostedNorCached) {
    std::vector<NapResult> list;
    const bool ran = locked([&](Napster& n) {
        if (!n.ensureConnected(false)) return false;
        NapSearch s;
        s.term = "blue";
        s.maxResults = 500;
        return n.runSearch(s, &list);
    });
    EXPECT_TRUE(ran);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].nick, "otto");
    EXPECT_EQ(napServer.payloadsOf(200), std::vector<std::string>{"FILENAME CONTAINS \"blue\" MAX_RESULTS 500"});
    EXPECT_EQ(service.count(ResultsPath), 0);
    EXPECT_TRUE(gateway().cachedResults().empty());
}

TEST_F(SearchTest, AServerThatSendsMoreThanAskedIsReadToTheCountAndLeft) {
    std::string flood;
    for (int i = 0; i < 2000; ++i)
        flood += napMessage(201, "\"song" + std::to_string(i) + ".mp3\" md5-" + std::to_string(i) +
                                     " 5000 128 44100 200 lena 16777343 3");
    ScriptedNapServer server({napMessage(3, "anon@napster.com"), flood + napMessage(202, "")});
    redirector.setReplies({server.redirectorReply()});
    search(ticket("song", "q1", 1, "0?0?-1?5?"));
    const auto posts = service.requests(ResultsPath);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(formField(posts[0].body, "Num"), "5");
    EXPECT_EQ(formField(posts[0].body, "MD5"), "md5-0|md5-1|md5-2|md5-3|md5-4");
    EXPECT_FALSE(gateway().connectionState().connected) << "the rest would reach the next reader";
    EXPECT_TRUE(gateway().cachedResults().empty());
}

TEST_F(SearchTest, ASearchThatGetsItsCountAndItsEndKeepsTheConnection) {
    napServer.addFile(file("ida", "Blue Velvet.mp3", "md5-d", 2));
    search(ticket("blue", "q1", 1, "0?0?-1?2?"));
    const auto posts = service.requests(ResultsPath);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(formField(posts[0].body, "Num"), "2");
    EXPECT_EQ(cachedMd5s(), (std::vector<std::string>{"md5-a", "md5-b"}));
    EXPECT_TRUE(gateway().connectionState().connected);
    // The connection is in step: the next search reads its own results.
    search(ticket("yellow", "q2"));
    EXPECT_EQ(formField(service.requests(ResultsPath).back().body, "MD5"), "md5-c");
}

TEST_F(SearchTest, TakingACachedResultMatchesTheChecksumExactly) {
    search(ticket("blue", "q1"));
    auto taken = locked([](Napster& n) { return n.takeCachedResult({"MD5-A", 1022, "Blue Moon.mp3"}); });
    EXPECT_FALSE(taken);
    taken = locked([](Napster& n) { return n.takeCachedResult({"md5-a", 1022, "Blue Moon.mp3"}); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->nick, "lena");
    EXPECT_EQ(cachedMd5s(), std::vector<std::string>{"md5-b"});
}

TEST_F(SearchTest, ResultsLiveOneToTwoAgingPassesAndAnEmptyCacheEndsTheConnection) {
    search(ticket("blue", "q1"));
    ASSERT_TRUE(clock.waitForWaiters(1));  // the aging thread
    // An empty cache gives false, so a pass that removed the results too early can't be taken for
    // one that lowered their lifetime.
    const auto lifetimesAre = [&](int value) {
        const auto cached = gateway().cachedResults();
        if (cached.empty()) return false;
        for (const auto& r : cached)
            if (r.lifetime != value) return false;
        return true;
    };
    clock.advance(AgingPeriodMs);
    ASSERT_TRUE(eventually([&] { return lifetimesAre(FreshResultLifetime - AgingCredit); }));
    EXPECT_TRUE(gateway().connectionState().connected);
    // The aging thread must be asleep on the clock again before the next advance, or that period
    // could go by without waking it.
    ASSERT_TRUE(clock.waitForWaiters(1));
    clock.advance(AgingPeriodMs);
    ASSERT_TRUE(eventually([&] { return gateway().cachedResults().empty(); }));
    EXPECT_TRUE(gateway().connectionState().connected) << "the pass that emptied the cache keeps the connection";
    EXPECT_TRUE(accountRequests("Finish").empty());
    ASSERT_TRUE(clock.waitForWaiters(1));
    // The third pass is the first to find the cache empty at its start, and that is what ends the
    // connection and finishes the account.
    clock.advance(AgingPeriodMs);
    ASSERT_TRUE(eventually([&] { return !gateway().connectionState().connected; }));
    EXPECT_EQ(accountRequests("Finish").size(), 1u);
}

TEST_F(SearchTest, ServerThatStopsTalkingReleasesTheLockWithinItsTimeOut) {
    // Shrinks the socket time-outs, so the silent read runs out quickly in real time.
    clock.setSocketScale(0.005);
    napServer.setMode(FakeNapServer::Mode::SilentAfterLogin);
    ASSERT_TRUE(gateway().startServiceSearch(ticket("blue", "q1")));
    // Another user of the connection gets the lock once the silent read has run out.
    std::unique_lock<platform::RecursiveLock> waiting(gateway().napsterLock(), std::defer_lock);
    ASSERT_TRUE(eventually([&] { return gateway().runningSearches() == 0; }));
    // Would block here if the search had ended without giving up the lock.
    waiting.lock();
    const auto posts = service.requests(ResultsPath);
    ASSERT_EQ(posts.size(), 1u);
    // The time-out counts as the end of an empty result list, so the search is still reported,
    // with a count of zero.
    EXPECT_NE(posts[0].body.find("&Num=0&"), std::string::npos);
    EXPECT_TRUE(gateway().connectionState().connected) << "a silent server is not a broken one";
}

}  // namespace
}  // namespace tdv::napster::test
