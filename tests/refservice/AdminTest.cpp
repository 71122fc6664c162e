// The admin interface: who may use it, and what it reads back.
#include "ServiceFixture.h"

#include "refservice/AdminAccess.h"

namespace tdv::refservice::test {
namespace {

TEST(AdminAccess, OnlyLoopbackPeersCount) {
    struct Case {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},      {"127.255.255.254", true}, {"127.0.1.1", true},  {"::1", true},
        {"::ffff:127.0.0.1", true}, {"128.0.0.1", false},    {"10.0.0.1", false},  {"0.0.0.0", false},
        {"126.255.255.255", false}, {"127.0.0", false},      {"127.0.0.1.5", false}, {"127.0.0.256", false},
        {"127.0.0.1 ", false},    {"", false},               {"::2", false},       {"::ffff:10.0.0.1", false},
        {"localhost", false},     {"127.00001.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLoopbackAddress(c.address), c.loopback) << "\"" << c.address << "\"";
}

// The wrong tokens are one character short, one too long, and of equal length with a different
// end, so neither a prefix match nor a length check would pass.
TEST(AdminAccess, TokenMustMatchExactly) {
    EXPECT_TRUE(adminTokenMatches("tok-123", "tok-123"));
    EXPECT_FALSE(adminTokenMatches("tok-12", "tok-123"));
    EXPECT_FALSE(adminTokenMatches("tok-1234", "tok-123"));
    EXPECT_FALSE(adminTokenMatches("tok-124", "tok-123"));
    EXPECT_FALSE(adminTokenMatches("", ""));  // an unset token opens nothing
}

using Admin = ServiceFixture;

TEST_F(Admin, EveryPageRefusesAMissingOrWrongToken) {
    const char* posts[] = {"/admin/version", "/admin/reconnect", "/admin/chat", "/admin/member"};
    const char* gets[] = {"/admin/requests?page=/stuff/tdv/MP3login.asp", "/admin/sessions",
                          "/admin/shares?member=x", "/admin/leech?session=x"};
    for (const std::string& token : {std::string(), std::string("wrong"), adminToken_ + "x"}) {
        for (const char* p : posts) {
            EXPECT_EQ(adminPost(p, "Version=9&Forced=Yes&MinVersion=9&Member=x&Minutes=1&List=y&Id=m&Password=p",
                                token)
                          .first,
                      403)
                << p;
        }
        for (const char* g : gets) EXPECT_EQ(adminGet(g, token).first, 403) << g;
    }
    // Nothing the refused requests asked for happened.
    EXPECT_FALSE(server_->store().memberPasswordHash("m"));
    EXPECT_EQ(server_->store().announcement().version, "1.65");
}

// Three heartbeats are logged: a plain one, one with an encoded line break, and one from a session
// that doesn't exist.
TEST_F(Admin, RequestLogReadsBackInOrderWithLineBreaksEscaped) {
    std::string id = login("Visitor", deployment_.GuestPassword);
    beat(id);
    get("/stuff/tdv/MP3heartbeat.asp?UserID=" + id + "&Note=100%25%0D%0Adone");
    beat("unknown");
    std::string lines = adminRead("/admin/requests?page=/stuff/tdv/MP3heartbeat.asp");
    // Sequence numbers are shared by all pages; the login took one.
    std::vector<std::string> split;
    for (std::size_t pos = 0; pos < lines.size();) {
        auto nl = lines.find('\n', pos);
        split.push_back(lines.substr(pos, nl - pos));
        pos = nl + 1;
    }
    ASSERT_EQ(split.size(), 3u) << lines;
    // The number before the first space. Only its order is compared, because requests to other
    // pages use up numbers too.
    auto seqOf = [](const std::string& line) { return std::stoll(line.substr(0, line.find(' '))); };
    EXPECT_LT(seqOf(split[0]), seqOf(split[1]));
    EXPECT_LT(seqOf(split[1]), seqOf(split[2]));
    EXPECT_EQ(split[0].substr(split[0].find(' ')), " Visitor UserID=" + id);
    // A percent sign in the request is itself written as %25, so the %0D that was sent reads %250D
    // here. A raw line break reads %0D, so the two can be told apart and an entry always stays on
    // one line.
    EXPECT_EQ(split[1].substr(split[1].find(' ')), " Visitor UserID=" + id + "&Note=100%2525%250D%250Adone");
    // A dash stands where the member's name would be when the session is unknown.
    EXPECT_EQ(split[2].substr(split[2].find(' ')), " - UserID=unknown");
    EXPECT_EQ(adminRead("/admin/requests?page=/stuff/nothing.asp"), "");
}

TEST_F(Admin, RequestLogShowsPostedBodiesAndEscapesRawBreaks) {
    post("/stuff/GetOptimalServer.asp", "Info=Tolvane%20Dovrel%20client%20form\r\nextra");
    // substr(1) cuts off the sequence number, which has a single digit this early in the service's
    // life.
    EXPECT_EQ(adminRead("/admin/requests?page=/stuff/GetOptimalServer.asp").substr(1),
              " - Info=Tolvane%2520Dovrel%2520client%2520form%0D%0Aextra\n");
}

TEST_F(Admin, SessionsListEveryLoginWithItsState) {
    admin("/admin/member", "Id=jo&Password=pw");
    std::string a = login("jo", "pw");
    // A wrong password still yields a session, but as the guest: it is listed under Visitor, while
    // the session that logged out stays in the list as "out".
    std::string b = login("jo", "nope");
    get("/stuff/tdv/MP3logout.asp?UserID=" + a);
    EXPECT_EQ(adminRead("/admin/sessions"), "jo " + a + " out\nVisitor " + b + " in\n");
}

TEST_F(Admin, ValuesThatWouldBreakTheClientsRepliesAreRefused) {
    struct Case {
        const char* path;
        const char* body;
    } cases[] = {
        {"/admin/version", "Version=1.7?&Forced=No&MinVersion=1.00"},
        {"/admin/version", "Version=&Forced=No&MinVersion=1.00"},
        {"/admin/version", "Version=1.70&Forced=No"},
        {"/admin/reconnect", "Member=x&Minutes=0"},
        {"/admin/reconnect", "Member=x&Minutes=-3"},
        {"/admin/reconnect", "Member=x&Minutes=ten"},
        {"/admin/reconnect", "Minutes=3"},
        {"/admin/chat", "Member=x&List=who%3F"},
        {"/admin/chat", "Member=x&List=a%0Ab"},
        {"/admin/member", "Id=&Password=p"},
        {"/admin/member", "Id=a%26b&Password=p"},
        {"/admin/member", "Id=Visitor&Password=p"},
        {"/admin/member", "Id=x&Password="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adminPost(c.path, c.body, adminToken_).first, 400) << c.path << " " << c.body;
    EXPECT_EQ(server_->store().announcement().version, "1.65");
}

// Posting an existing id here replaces its password, unlike the sign-up page, which refuses an id
// that is taken.
TEST_F(Admin, MemberPasswordCanBeReplaced) {
    admin("/admin/member", "Id=kim&Password=first");
    admin("/admin/member", "Id=kim&Password=second");
    std::string status;
    login("kim", "first", &status);
    EXPECT_EQ(status, "Bad!");
    login("kim", "second", &status);
    EXPECT_EQ(status, "Good");
}

}  // namespace
}  // namespace tdv::refservice::test
