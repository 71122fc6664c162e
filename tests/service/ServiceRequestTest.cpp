#include "support/FakeService.h"
#include "ServiceTestEnv.h"
#include "service/session/Heartbeat.h"
#include "service/http/ServiceRequest.h"

#include <set>

using namespace tdv;
using namespace tdv::test;
using service::ServiceError;
using service::ServiceRequest;

namespace {

class ServiceRequestTest : public ServiceTestBase {
protected:
    void SetUp() override {
        ServiceTestBase::SetUp();
        // This sets both the default host and ServiceHost to the same fake, so a test that needs
        // them to differ has to change one afterwards.
        pointServiceAt(fake.host());
    }
    FakeService fake;
};

TEST_F(ServiceRequestTest, PostCarriesOnlyTheContentTypeAndTheBodyAsItIs) {
    fake.script("/stuff/x.asp", {"reply text"});
    ServiceRequest request(clock, values);
    request.Open("/stuff/x.asp", "POST");
    ASSERT_TRUE(request.Send(service::FormContentTypeHeader, "A=1&B=two"));

    auto seen = fake.requests("/stuff/x.asp");
    // A failed ASSERT leaves the test here, so seen[0] below is not touched when nothing was
    // recorded.
    ASSERT_EQ(seen.size(), 1u);
    const SeenRequest& r = seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.body, "A=1&B=two") << "no line end of its own";
    EXPECT_EQ(r.headers.count("Content-Type"), 1u);
    EXPECT_EQ(r.headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    EXPECT_EQ(r.headers.find("User-Agent")->second, "Tolvane Dovrel");
    EXPECT_EQ(r.headers.count("Pragma"), 0u);
    EXPECT_EQ(r.headers.count("Expect"), 0u);
    EXPECT_EQ(r.headers.count("Accept"), 0u);
    // Everything else is what HTTP/1.0 itself needs.
    for (const auto& [name, value] : r.headers) {
        // The set compares names without regard to case, because HTTP header names have none; a
        // different spelling of Host would still be accepted.
        static const std::set<std::string, httplib::detail::ci> expected = {
            "Host", "User-Agent", "Content-Type", "Content-Length",
            "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};  // the last four are httplib's own
        EXPECT_TRUE(expected.count(name)) << "unexpected header " << name << ": " << value;
    }

    char buffer[64];
    // The reply has 10 characters. A read of 5 gives "reply", a read with room for 64 gives the
    // remaining 5, and the third gives 0, which is how a caller learns that the reply has ended.
    std::size_t n = request.Read(buffer, 5);
    EXPECT_EQ(std::string(buffer, n), "reply");
    n = request.Read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), " text");
    EXPECT_EQ(request.Read(buffer, sizeof buffer), 0u);
}

TEST_F(ServiceRequestTest, GetSendsTheQueryAndNoBody) {
    fake.script("/stuff/tdv/MP3logout.asp", {""});
    ServiceRequest request(clock, values);
    request.Open("/stuff/tdv/MP3logout.asp?UserID=abc", "GET");
    ASSERT_TRUE(request.Send());
    auto seen = fake.requests("/stuff/tdv/MP3logout.asp");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/stuff/tdv/MP3logout.asp?UserID=abc");
    EXPECT_TRUE(seen[0].body.empty());
    EXPECT_EQ(seen[0].headers.count("Content-Type"), 0u);
}

TEST_F(ServiceRequestTest, UsesServiceHostUnlessAskedForTheDefault) {
    FakeService other;
    // ServiceHost now differs from the default host, which is still fake, so the two counters
    // below show which of them a request went to.
    values.setServiceHost(other.host());
    {
        ServiceRequest request(clock, values);
        request.Open("/stuff/a.asp", "GET");
        ASSERT_TRUE(request.Send());
    }
    {
        ServiceRequest request(clock, values);
        // The third argument makes Open use the default host in place of ServiceHost.
        request.Open("/stuff/b.asp", "GET", true);
        ASSERT_TRUE(request.Send());
    }
    EXPECT_EQ(other.count("/stuff/a.asp"), 1);
    EXPECT_EQ(fake.count("/stuff/a.asp"), 0);
    EXPECT_EQ(fake.count("/stuff/b.asp"), 1);
}

TEST_F(ServiceRequestTest, UnreachableDefaultHostRaisesBeforeAnythingIsSent) {
    // The test probes the default host even when ServiceHost would answer.
    DeadPort dead;
    deployment.change([&](platform::Deployment& d) { d.DefaultServiceHost = dead.host(); });
    values.setServiceHost(fake.host());

    ServiceRequest request(clock, values);
    EXPECT_THROW(request.Open("/stuff/x.asp", "POST"), ServiceError);
    EXPECT_FALSE(request.isOpen());
    // A Send after the failed Open returns false and does not throw, so a caller meets the
    // exception in Open alone.
    EXPECT_FALSE(request.Send(service::FormContentTypeHeader, "A=1"));
    EXPECT_TRUE(fake.requests().empty());
    // EXPECT_THROW cannot look at the exception, so Open is called once more to compare its text.
    // ADD_FAILURE covers the path where nothing is thrown, which would otherwise pass unnoticed.
    try {
        request.Open("/stuff/x.asp", "GET");
        ADD_FAILURE() << "Open on an unreachable service did not throw";
    } catch (const ServiceError& e) {
        EXPECT_STREQ(e.what(), "foo");
    }
}

TEST_F(ServiceRequestTest, ErrorStatusAndOversizedReplyAreFailures) {
    fake.status("/stuff/broken.asp", 500);
    fake.script("/stuff/broken.asp", {"Internal error?"});
    ServiceRequest request(clock, values);
    request.Open("/stuff/broken.asp", "POST");
    // Send without a third argument counts the error status as a failure, the same result as with
    // Reply::Read in the table test below.
    EXPECT_FALSE(request.Send(service::FormContentTypeHeader, "A=1")) << "the page did not accept it";
    char c;
    EXPECT_EQ(request.Read(&c, 1), 0u);

    // 9 * 1024 * 1024 is 9437184 bytes. Send refuses a reply of that size outright, and the Read
    // after it yields nothing, not a cut-off part.
    fake.handle("/stuff/huge.asp", [](const httplib::Request&) { return std::string(9 * 1024 * 1024, 'x'); });
    // The same object is opened again after a failed send without a Close in between.
    request.Open("/stuff/huge.asp", "GET");
    EXPECT_FALSE(request.Send());
    EXPECT_EQ(request.Read(&c, 1), 0u);
}

// An error page is no reply, so it fails a send whose reply is read; for a page whose
// reply is never read, a send that reached the page counts as sent, so that a broken
// page cannot turn the retries around it into a tight loop.
TEST_F(ServiceRequestTest, ErrorStatusFailsOnlyASendWhoseReplyIsRead) {
    struct Case {
        int status;
        ServiceRequest::Reply use;
        bool sent;
    } cases[] = {
        {200, ServiceRequest::Reply::Read, true},   {200, ServiceRequest::Reply::Unread, true},
        {404, ServiceRequest::Reply::Read, false},  {404, ServiceRequest::Reply::Unread, true},
        {500, ServiceRequest::Reply::Read, false},  {503, ServiceRequest::Reply::Unread, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << (c.use == ServiceRequest::Reply::Read ? " read" : " unread"));
        // A fresh request is made for each row, so no state of the previous send can influence the
        // result.
        fake.status("/stuff/page.asp", c.status);
        ServiceRequest request(clock, values);
        request.Open("/stuff/page.asp", "POST");
        EXPECT_EQ(request.Send(service::FormContentTypeHeader, "A=1", c.use), c.sent);
    }
}

TEST_F(ServiceRequestTest, RedirectsAreFollowedAFewTimesOnPlainHttpOnly) {
    fake.redirect("/stuff/old.asp", "/stuff/new.asp");
    fake.script("/stuff/new.asp", {"moved here"});
    {
        ServiceRequest request(clock, values);
        request.Open("/stuff/old.asp", "GET");
        ASSERT_TRUE(request.Send());
        char buffer[32];
        // Read fills the buffer while the string's arguments are evaluated, before the constructor
        // copies from it, so one expression is enough.
        EXPECT_EQ(std::string(buffer, request.Read(buffer, sizeof buffer)), "moved here");
    }
    // A page that redirects to itself ends after a bounded number of requests.
    fake.redirect("/stuff/loop.asp", "/stuff/loop.asp");
    {
        ServiceRequest request(clock, values);
        request.Open("/stuff/loop.asp", "GET");
        EXPECT_FALSE(request.Send());
    }
    // Two requests are the least that prove a redirect was followed: the first one and one repeat.
    // The upper bound leaves the exact limit open.
    EXPECT_GE(fake.count("/stuff/loop.asp"), 2);
    EXPECT_LE(fake.count("/stuff/loop.asp"), 10);
    // Another scheme is never followed.
    fake.redirect("/stuff/secure.asp", "https://" + fake.host() + "/stuff/new.asp");
    // The address already has a count from the first block, so the test compares with that count
    // and not with zero. The https target names the same host and page, so a client that ignored
    // the scheme would raise it.
    const int before = fake.count("/stuff/new.asp");
    {
        ServiceRequest request(clock, values);
        request.Open("/stuff/secure.asp", "GET");
        EXPECT_FALSE(request.Send());
    }
    EXPECT_EQ(fake.count("/stuff/new.asp"), before);
}

TEST_F(ServiceRequestTest, CloseIsSafeTwiceAndOnANeverOpenedRequest) {
    ServiceRequest never(clock, values);
    never.Close();
    never.Close();
    ServiceRequest request(clock, values);
    request.Open("/stuff/x.asp", "GET");
    // Open alone makes the request open, with no Send needed; both Close calls then have to leave
    // it closed.
    EXPECT_TRUE(request.isOpen());
    request.Close();
    request.Close();
    EXPECT_FALSE(request.isOpen());
}

TEST_F(ServiceRequestTest, HeartbeatReplyIsReadWholeBeyondTheFirstPiece) {
    std::string records;
    // The numbers run from 0 to 255 and start over. One round takes 914 characters with its
    // commas, so five rounds and the 220 numbers left over make 4570 + 770 = 5340.
    for (int i = 0; i < 1500; ++i) records += std::to_string(i % 256) + ",";
    // Guards the test itself: if HeartbeatFirstRead grew to 2670 or more, the reply would no
    // longer need several pieces and the test would prove less than it says.
    ASSERT_GT(records.size(), 2 * service::HeartbeatFirstRead);
    std::string reply = "HB?\n1.65?No?1.00?0?No?2?" + records;
    fake.script("/stuff/tdv/MP3heartbeat.asp", {reply});
    values.setSessionUserId("sid9");
    const auto fetch = session->heartbeatEnv().fetch;
    EXPECT_EQ(fetch(), reply);
    EXPECT_EQ(fake.requests("/stuff/tdv/MP3heartbeat.asp").at(0).target,
              "/stuff/tdv/MP3heartbeat.asp?UserID=sid9");

    // Exactly one piece long: the next read finds the end.
    std::string exact = "HB?\n1.65?No?1.00?0?No?1?";
    // The header is 24 characters long and the sevens fill the rest up to HeartbeatFirstRead. A
    // full first piece does not tell whether more follows, so fetch has to read again and cope
    // with getting nothing.
    exact += std::string(service::HeartbeatFirstRead - exact.size(), '7');
    fake.script("/stuff/tdv/MP3heartbeat.asp", {exact});
    EXPECT_EQ(fetch(), exact);
}

}  // namespace
