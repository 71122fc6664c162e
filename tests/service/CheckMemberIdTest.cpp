// CheckMemberId against a scripted service: what it posts, where, and what each reply means.
#include "support/FakeService.h"
#include "ServiceTestEnv.h"
#include "service/session/CheckMemberId.h"

using namespace tdv;
using namespace tdv::test;

namespace {

constexpr const char* Page = "/stuff/tdv/MP3CheckTolvID.asp";

// verified means that the identity is kept, not that the service confirmed it: a request that
// failed keeps it too.
struct ReplyCase {
    const char* name;
    std::string reply;
    int status;
    bool verified;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class CheckMemberIdTest : public ServiceTestBase, public ::testing::WithParamInterface<ReplyCase> {
protected:
    // Makes the fake the default host. Tests that set a service host in values override it.
    void SetUp() override {
        ServiceTestBase::SetUp();
        pointServiceAt(fake.host());
    }
    bool check(const std::string& id, const std::string& password) {
        return service::CheckMemberId(id, password, clock, values);
    }
    FakeService fake;
};

// The text before the first "?", or the whole reply if there is none, has to equal "Good" exactly:
// "Good?alice" passes, while "Goodbye" does not. The count of one holds for the error statuses
// too, so a failed request is not repeated.
TEST_P(CheckMemberIdTest, OnlyGoodBeforeTheFirstMarkRejectsNothingAndAFailedRequestKeepsTheIdentity) {
    const ReplyCase& c = GetParam();
    fake.script(Page, {c.reply});
    fake.status(Page, c.status);
    EXPECT_EQ(check("alice", "secret"), c.verified);
    EXPECT_EQ(fake.count(Page), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CheckMemberIdTest,
    ::testing::Values(ReplyCase{"Good", "Good", 200, true},
                      ReplyCase{"GoodWithFields", "Good?alice", 200, true},
                      ReplyCase{"Bad", "Bad!", 200, false},
                      ReplyCase{"Empty", "", 200, false},
                      ReplyCase{"OtherCase", "good", 200, false},
                      ReplyCase{"LeadingSpace", " Good", 200, false},
                      ReplyCase{"LongerWordWithinSevenBytes", "Goodbye", 200, false},
                      ReplyCase{"ShortWord", "Goo", 200, false},
                      // An error page is no reply: the request failed.
                      ReplyCase{"ErrorStatus", "Bad!", 500, true},
                      ReplyCase{"NotFound", "", 404, true}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The form is sent without escaping. The "&" in the password would look like a new field to an
// ordinary form parser and "%41" like an "A", yet both have to arrive as typed, as does the space
// in the name.
TEST_F(CheckMemberIdTest, PostsTheFormWithValuesAsTheyAre) {
    fake.script(Page, {"Good"});
    EXPECT_TRUE(check("bob smith", "p&w=%41"));
    auto seen = fake.requests(Page);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].version, "HTTP/1.0");
    EXPECT_EQ(seen[0].body, "TolvID=bob smith&TolvPW=p&w=%41");
    auto type = seen[0].headers.find("Content-Type");
    ASSERT_NE(type, seen[0].headers.end());
    EXPECT_EQ(type->second, "application/x-www-form-urlencoded");
}

// The two fakes answer differently, so the result itself tells which one was asked, and the counts
// confirm it.
TEST_F(CheckMemberIdTest, GoesToTheServiceHostInUse) {
    FakeService optimal;
    optimal.script(Page, {"Bad!"});
    fake.script(Page, {"Good"});
    values.setServiceHost(optimal.host());
    EXPECT_FALSE(check("alice", "secret"));
    EXPECT_EQ(optimal.count(Page), 1);
    EXPECT_EQ(fake.count(Page), 0);
}

// An empty host falls back to the one given to pointServiceAt(). The refusal proves that the fake
// was reached, since a failed request would have returned true.
TEST_F(CheckMemberIdTest, BeforeAServiceHostIsSetAsksTheDefaultHost) {
    fake.script(Page, {"Bad!"});
    values.setServiceHost("");
    EXPECT_FALSE(check("alice", "secret"));
    EXPECT_EQ(fake.count(Page), 1);
}

using CheckMemberIdOffline = ServiceTestBase;

// The password is wrong on purpose: with nobody to say so, the check still returns true. An outage
// must not cost a member his identity.
TEST_F(CheckMemberIdOffline, AnUnreachableServiceKeepsTheIdentity) {
    DeadPort dead;
    pointServiceAt(dead.host());
    EXPECT_TRUE(service::CheckMemberId("alice", "wrong", clock, values));
}

}  // namespace
