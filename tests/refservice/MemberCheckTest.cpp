// The options dialog's member check page, read the way the client reads it: at most
// seven bytes, cut at the first "?", "Good" or not.
#include "ServiceFixture.h"

namespace tdv::refservice::test {
namespace {

// Used both for posting and for filtering the request log, so the two can't drift apart.
constexpr const char* Page = "/stuff/tdv/MP3CheckTolvID.asp";

class MemberCheck : public ServiceFixture {
protected:
    // The client's verdict, or the error status when the page refused the request.
    std::string verdict(const std::string& body) {
        auto [status, text] = post(Page, body);
        if (status != 200) return std::to_string(status);
        // Keeps what the client would see. A reply without "?" comes back whole, because find then
        // returns npos and substr takes everything up to the end.
        const std::string read = text.substr(0, 7);
        return read.substr(0, read.find('?'));
    }
};

TEST_F(MemberCheck, GoodOnlyForAMembersOwnPasswordOrTheGuestPassword) {
    admin("/admin/member", "Id=alice&Password=open%20sesame");
    // Besides wrong passwords, the rows cover an empty password, an id in other letter case (Alice
    // isn't alice) and a missing field, which gets 400 and no verdict.
    struct Case {
        std::string body;
        const char* verdict;
    } cases[] = {
        {"TolvID=alice&TolvPW=open sesame", "Good"},
        {"TolvID=alice&TolvPW=open%20sesame", "Bad!"},  // values are taken as the client wrote them
        {"TolvID=alice&TolvPW=wrong", "Bad!"},
        {"TolvID=alice&TolvPW=", "Bad!"},
        {"TolvID=Alice&TolvPW=open sesame", "Bad!"},
        {"TolvID=nobody&TolvPW=open sesame", "Bad!"},
        {"TolvID=Visitor&TolvPW=" + deployment_.GuestPassword, "Good"},
        {"TolvID=Visitor&TolvPW=Notguest", "Bad!"},
        {"TolvID=alice", "400"},
        {"TolvPW=open sesame", "400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(verdict(c.body), c.verdict);
    }
    EXPECT_TRUE(server_->store().sessions().empty()) << "a check is no login";
}

TEST_F(MemberCheck, ThePasswordIsNotLoggedInClear) {
    admin("/admin/member", "Id=carol&Password=plaintext1");
    ASSERT_EQ(verdict("TolvID=carol&TolvPW=plaintext1"), "Good");
    ASSERT_EQ(verdict("TolvID=carol&TolvPW=plaintext2"), "Bad!");
    const std::string log = adminRead(std::string("/admin/requests?page=") + Page);
    // Proves that the checks were logged at all; without it the next line would also pass on an
    // empty log. "plaintext" matches both the right and the wrong password.
    EXPECT_NE(log.find("carol"), std::string::npos) << log;
    EXPECT_EQ(log.find("plaintext"), std::string::npos) << log;
}

class MemberCheckHashing : public ServiceFixture {
protected:
    // Replaces the fixture's own start, because the limits must be in the config the server starts
    // with: one hash at a time and nobody waiting.
    void SetUp() override {
        ServerConfig config;
        config.limits.concurrentHashes = 1;
        config.limits.waitingHashes = 0;
        startWith(config);
    }
};

TEST_F(MemberCheckHashing, AFullHashGateRefusesTheCheckSoTheClientKeepsTheIdentity) {
    admin("/admin/member", "Id=fay&Password=pw");
    {
        // The test takes the only slot itself, so the check below finds the gate full and gets 503
        // at once. Leaving the block gives the slot back, and the same request then succeeds.
        auto held = server_->hashGate().enter();
        ASSERT_TRUE(held);
        EXPECT_EQ(post(Page, "TolvID=fay&TolvPW=pw").first, 503);
    }
    EXPECT_EQ(post(Page, "TolvID=fay&TolvPW=pw"), std::make_pair(200, std::string("Good")));
}

}  // namespace
}  // namespace tdv::refservice::test
