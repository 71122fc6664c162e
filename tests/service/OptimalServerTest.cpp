// GetOptimalServer against a scripted service: what it posts, when it switches
// ServiceHost, and which update it hands to RunUpdate before switching.
#include "support/FakeService.h"
#include "ServiceTestEnv.h"
#include "service/session/OptimalServer.h"
#include "service/session/Session.h"

using namespace tdv;
using namespace tdv::test;

namespace {

constexpr const char* Page = "/stuff/GetOptimalServer.asp";

// The host and the updates are separate expectations, since a reply of the client's own version
// switches the host without any update.
struct Case {
    const char* name;
    std::string reply;
    int status;
    bool switches;
    std::string host;           // ServiceHost afterwards; empty: unchanged
    std::vector<bool> updates;  // handed to RunUpdate, true = mandatory
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OptimalServerTest : public ServiceTestBase, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        ServiceTestBase::SetUp();
        pointServiceAt(fake.host());
    }
    FakeService fake;
};

// A switch needs a status of 200, the exact notice, a host that is not empty and the "?" that
// closes it. Where one is missing, the call returns false and the host stays as it was.
TEST_P(OptimalServerTest, SwitchesOnlyOnAWholeReplyAndDecidesTheUpdateFirst) {
    const Case& c = GetParam();
    fake.script(Page, {c.reply});
    fake.status(Page, c.status);
    // The update flow sees the host as it was: the switch comes after it.
    std::vector<std::string> hostAtUpdate;
    // Records the host at the moment of the update call. In the "Forced" case this must still be
    // the fake's address, although ServiceHost is "next.example" once the call returns.
    fakes.onUpdate = [&](bool) { hostAtUpdate.push_back(values.serviceHost()); };

    EXPECT_EQ(session->GetOptimalServer(), c.switches);
    EXPECT_EQ(values.serviceHost(), c.host.empty() ? fake.host() : c.host);
    EXPECT_EQ(fakes.updates.items(), c.updates);
    for (const auto& h : hostAtUpdate) EXPECT_EQ(h, fake.host());

    auto seen = fake.requests(Page);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "Info=Tolvane%20Dovrel%20form%20notice");
}

const std::string N = TestReplyNotice;

// "NoMarkAfterHostWithNews" announces a forced 1.70 but lacks the last "?", so not even the update
// runs: the whole reply is checked before any part is acted on. "SameVersion" ignores its
// MinVersion of 9.99, and "1.65a" counts as later than 1.65, which makes that update mandatory.
// "WrongNotice" changes one byte and keeps the length, so only the text of the notice can give it
// away.
INSTANTIATE_TEST_SUITE_P(
    Replies, OptimalServerTest,
    ::testing::Values(
        Case{"SameVersion", N + "1.65?Yes?9.99?next.example:81?", 200, true, "next.example:81", {}},
        Case{"Forced", N + "1.70?Yes?1.00?next.example?", 200, true, "next.example", {true}},
        Case{"MinVersionAfterOurs", N + "1.70?No?1.65a?next.example?", 200, true, "next.example", {true}},
        Case{"Optional", N + "1.70?No?1.00?next.example?rest", 200, true, "next.example", {false}},
        Case{"NoMarkAfterHost", N + "1.65?No?1.00?next.example", 200, false, "", {}},
        Case{"NoMarkAfterHostWithNews", N + "1.70?Yes?1.00?next.example", 200, false, "", {}},
        Case{"WrongNotice", "t" + N.substr(1) + "1.65?No?1.00?elsewhere?", 200, false, "", {}},
        Case{"EmptyHost", N + "1.65?No?1.00??", 200, false, "", {}},
        Case{"ErrorStatus", N + "1.65?No?1.00?next.example?", 502, false, "", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

using OptimalServerOffline = ServiceTestBase;

// A failed request is reported as false, not thrown, and leaves the host in place even though it
// did not answer.
TEST_F(OptimalServerOffline, UnreachableChangesNothing) {
    DeadPort dead;
    pointServiceAt(dead.host());
    EXPECT_FALSE(session->GetOptimalServer());
    EXPECT_EQ(values.serviceHost(), dead.host());
    EXPECT_TRUE(fakes.updates.items().empty());
}

}  // namespace
