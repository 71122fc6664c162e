#include "support/FakeService.h"
#include "ServiceTestEnv.h"
#include "service/session/RelayRequest.h"

#include <atomic>

using namespace tdv;
using namespace tdv::test;

namespace {

constexpr const char* RelayPage = "/stuff/tdv/MP3request.asp";

// A logged-in session whose reconnects are counted and then really started.
class RelayRequestTest : public ServiceTestBase {
protected:
    void SetUp() override {
        ServiceTestBase::SetUp();
        pointServiceAt(fake.host());
        values.setListener({"10.1.2.3", "6001", false});
        values.setSessionUserId("me-1");
        values.setLoggedOut(false);
    }

    // When there was not exactly one request, the count comes back as text, so the comparison
    // fails with a readable message and an empty list is never indexed.
    std::string target() {
        auto seen = fake.requests(RelayPage);
        return seen.size() == 1 ? seen[0].target : "(" + std::to_string(seen.size()) + " requests)";
    }

    FakeService fake;
    std::atomic<int> reconnects{0};
    service::ServiceRelayRequester relay{clock, values, history, [this] {
                                             ++reconnects;
                                             session->startReconnectThread(0);
                                         }};
};

// In the path and the file name a space becomes "*", "&" becomes "<", an apostrophe ">" and "%"
// "/". The size is passed on as text: "004096" keeps its leading zeros.
TEST_F(RelayRequestTest, NamesGoThroughFormSafeAndTheSizeAsTheTicketGaveIt) {
    relay.SendRelayRequest("peer-9", "/home/u/Music/Rock & Roll", "My Song & More's 100%.mp3", "004096");
    EXPECT_EQ(target(), std::string(RelayPage) +
                            "?Requester=me-1&UserID=peer-9&Filepath=/home/u/Music/Rock*<*Roll"
                            "&Filename=My*Song*<*More>s*100/.mp3&Size=004096&Port=6001&IP=10.1.2.3");
    EXPECT_EQ(fake.requests(RelayPage).at(0).method, "GET");
    EXPECT_TRUE(history.lines().empty());
    EXPECT_EQ(reconnects.load(), 0);
}

// The path and name are made form-safe first, then what is left is escaped: "#1 Hits" becomes
// "#1*Hits" and then "%231*Hits". The user id and size are only escaped, so "&" turns into "%26"
// and a space into "%20". The "=" may stay, as without a bare "&" before it no new field begins.
TEST_F(RelayRequestTest, TicketTextCanNeitherCutTheRequestNorAddFields) {
    // Unescaped, "#" would end the target, a space or control byte would make it no
    // request at all (and so a reconnect), and "&IP=" would replace this client's address.
    relay.SendRelayRequest("peer&IP=6.6.6.6", "/m/#1 Hits", "Tab\there.mp3", "12 34");
    EXPECT_EQ(target(), std::string(RelayPage) +
                            "?Requester=me-1&UserID=peer%26IP=6.6.6.6&Filepath=/m/%231*Hits"
                            "&Filename=Tab%09here.mp3&Size=12%2034&Port=6001&IP=10.1.2.3");
    EXPECT_EQ(reconnects.load(), 0);
}

// The service is up and would answer, so the missing request is due to the logout alone.
TEST_F(RelayRequestTest, LoggedOutSendsNothingAndStartsNoReconnect) {
    values.setLoggedOut(true);
    relay.SendRelayRequest("peer-9", "/m", "a.mp3", "1");
    EXPECT_EQ(fake.count(RelayPage), 0);
    EXPECT_TRUE(history.lines().empty());
    EXPECT_EQ(reconnects.load(), 0);
    EXPECT_FALSE(session->reconnectInProgress());
}

// A refusal is an answer: the request reached the page, so there is nothing a reconnect
// could repair, and the download simply waits out its countdown.
TEST_F(RelayRequestTest, AnsweredRequestsNeverReconnectWhateverTheStatus) {
    for (int status : {200, 400, 403, 404, 503}) {
        SCOPED_TRACE(status);
        fake.status(RelayPage, status);
        // The count adds up over the loop, so each status is measured against the count just
        // before it.
        const int before = fake.count(RelayPage);
        relay.SendRelayRequest("gone-7", "/m", "a.mp3", "1");
        EXPECT_EQ(fake.count(RelayPage), before + 1);
        EXPECT_TRUE(history.lines().empty());
        EXPECT_EQ(reconnects.load(), 0);
        EXPECT_FALSE(values.isLoggedOut());
    }
}

TEST_F(RelayRequestTest, UnreachableServiceWritesTheLineAndReconnects) {
    DeadPort dead;
    pointServiceAt(dead.host());
    relay.SendRelayRequest("peer-9", "/m", "a.mp3", "1");
    EXPECT_EQ(history.lines(), std::vector<std::string>{"Error making request -- Will reconnect\r\n"});
    EXPECT_EQ(reconnects.load(), 1);
    // These changes come from the reconnect that the callback started, so the clock is run until
    // both hold together.
    EXPECT_TRUE(clock.runUntil([&] { return session->reconnectInProgress() && values.isLoggedOut(); }));
}

// Only the session's host is dead here. The zero count at the end shows that the request is not
// sent to the default host instead.
TEST_F(RelayRequestTest, ConnectionRefusedByTheSessionHostWritesTheLineAndReconnects) {
    DeadPort dead;
    values.setServiceHost(dead.host());  // the default host answers the reachability test
    relay.SendRelayRequest("peer-9", "/m", "a.mp3", "1");
    EXPECT_EQ(history.lines(), std::vector<std::string>{"Error making request -- Will reconnect\r\n"});
    EXPECT_EQ(reconnects.load(), 1);
    EXPECT_TRUE(clock.runUntil([&] { return values.isLoggedOut(); }));
    EXPECT_EQ(fake.count(RelayPage), 0);
}

}  // namespace
