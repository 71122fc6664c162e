// Share-list posts and the leech report.
#include "ServiceFixture.h"

namespace tdv::refservice::test {
namespace {

// Posts share lists and leech reports to the service and checks the result through the admin pages
// or the server object. One request carries a batch in columns: a field holds the values of all
// its entries joined by "|", and Num gives the number of entries. A test logs in, sends the
// session id with its posts, then compares the member's listing, in which tabs part the fields and
// a line break ends an entry. Lists belong to a member, but whether a post replaces or adds
// depends on the session, so a new login changes what the next post does.
std::string mp3Body(const std::string& session, const std::string& num, const std::vector<std::string>& fields) {
    // The loop pairs names and values by index, so callers must keep this order. A vector of more
    // than eleven values would read past the array; a shorter one leaves out the last fields.
    static const char* names[] = {"Name",  "Path",   "Size",  "Freq",    "Bits", "Genre",
                                  "Title", "Artist", "Album", "Comment", "Year"};
    std::string body = "Num=" + num + "&UserID=" + session + "&Speed=56k&TolvID=Visitor";
    for (std::size_t i = 0; i < fields.size(); ++i) body += std::string("&") + names[i] + "=" + fields[i];
    return body;
}

class SharePages : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // The tests log in as this member, so it has to exist before any of them starts.
        admin("/admin/member", "Id=max&Password=pw");
    }
    std::string sharesOf(const std::string& member) { return adminRead("/admin/shares?member=" + member); }
    // Num is fixed at 1, so a "|" in the given fields is text, not a separator. A refused post is
    // reported but does not end the test.
    std::string postOthers(const std::string& session, const std::string& rest) {
        auto [status, body] =
            post("/stuff/tdv/MP3share_others.asp", "Num=1&UserID=" + session + "&Speed=56k&TolvID=max&" + rest);
        EXPECT_EQ(status, 200) << body;
        return body;
    }
};

TEST_F(SharePages, Mp3BatchIsStoredWithEveryFieldAndFormSafeUndone) {
    std::string s = login("max", "pw");
    auto [ok, reply] = post("/stuff/tdv/MP3share.asp",
                            "Num=2&UserID=" + s +
                                "&Speed=56k&TolvID=max"
                                "&Name=My*Song*<*More.mp3|c.mp3&Path=/home/max/Music/>90s|/home/max/x*y"
                                "&Size=1234|-5&Freq=44100|22050&Bits=128|64&Genre=17|-1"
                                "&Title=100/*Hits|&Artist=A*B|C&Album=Al|Bum&Comment=c1|c2&Year=1999|2001");
    EXPECT_EQ(ok, 200);
    EXPECT_EQ(reply, "Ok");
    EXPECT_EQ(sharesOf("max"),
              "My Song & More.mp3\t/home/max/Music/'90s\t1234\t44100\t128\t17\t100%25 Hits\tA B\tAl\tc1\t1999\n"
              "c.mp3\t/home/max/x y\t-5\t22050\t64\t-1\t\tC\tBum\tc2\t2001\n");
}

// The client sends a "|" inside a name, folder or tag unchanged. Refusing such a batch
// would fail every attempt of the client's upload and send it into reconnects.
TEST_F(SharePages, BarsInsideTextsAreRejoinedToTheirEntries) {
    // Splitting at each bar would give six names for Num=3. A name goes on until a piece ends in
    // .mp3, in either case, and a folder until the next piece that starts with "/". Titles have no
    // such mark: "Live*|*Loud|T" for two entries is cut at the first bar, and the last entry takes
    // the rest, " Loud|T".
    std::string s = login("max", "pw");
    struct Case {
        const char* name;
        std::string rest;
        std::string stored;
    } cases[] = {
        {"mp3 names end at .mp3",
         "Num=3&Name=a|b.mp3|c.MP3|d|e|f.mp3&Path=/m|/m|/m&Size=1|2|3&Freq=0|0|0&Bits=0|0|0&Genre=0|0|0"
         "&Title=||&Artist=||&Album=||&Comment=||&Year=||",
         "a|b.mp3\t/m\t1\t0\t0\t0\t\t\t\t\t\nc.MP3\t/m\t2\t0\t0\t0\t\t\t\t\t\n"
         "d|e|f.mp3\t/m\t3\t0\t0\t0\t\t\t\t\t\n"},
        {"folders begin at /",
         "Num=2&Name=x.mp3|y.mp3&Path=/m/a|b|/m/c|d&Size=1|2&Freq=0|0&Bits=0|0&Genre=0|0"
         "&Title=Live*|*Loud|T&Artist=|&Album=|&Comment=|&Year=|",
         "x.mp3\t/m/a|b\t1\t0\t0\t0\tLive \t\t\t\t\ny.mp3\t/m/c|d\t2\t0\t0\t0\t Loud|T\t\t\t\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, body] = post("/stuff/tdv/MP3share.asp", "UserID=" + s + "&Speed=56k&TolvID=max&" + c.rest);
        EXPECT_EQ(status, 200) << body;
        EXPECT_EQ(sharesOf("max"), c.stored);
        s = login("max", "pw");  // the next case's first post replaces the list
    }
    // Fewer values than Num, or a number holding a "|", is no batch the client sends.
    for (const std::string& rest : {std::string("Num=2&Name=a.mp3&Path=/p|/q&Size=1|2&Type=A|A"),
                                    std::string("Num=1&Name=a.mp3&Path=/p&Size=1|2&Type=A")}) {
        EXPECT_EQ(post("/stuff/tdv/MP3share_others.asp", "UserID=" + s + "&Speed=56k&TolvID=max&" + rest).first, 400)
            << rest;
    }
}

TEST_F(SharePages, AHugeNumWithoutValuesIsRefusedAtOnce) {
    std::string s = login("max", "pw");
    // Each field has one value against a claimed count of 999999999, so the count cannot be met
    // and the batch is refused with nothing stored.
    auto [status, body] = post("/stuff/tdv/MP3share_others.asp",
                               "Num=999999999&UserID=" + s + "&Speed=56k&TolvID=max&Name=n&Path=/p&Size=1&Type=A");
    EXPECT_EQ(status, 400) << body;
    EXPECT_EQ(sharesOf("max"), "");
}

TEST_F(SharePages, ANewSessionsFirstPostReplacesTheListLaterPostsAdd) {
    std::string first = login("max", "pw");
    postOthers(first, "Name=one.txt&Path=/d&Size=1&Type=A");
    postOthers(first, "Name=two.jpg&Path=/d&Size=2&Type=I");
    // Posted last but listed first: the listing puts MP3s ahead of other files whatever the order
    // of the posts.
    ASSERT_EQ(post("/stuff/tdv/MP3share.asp", mp3Body(first, "1", {"s.mp3", "/m", "9", "44100", "128", "1", "t",
                                                                   "a", "b", "c", "2000"}))
                  .first,
              200);
    EXPECT_EQ(sharesOf("max"),
              "s.mp3\t/m\t9\t44100\t128\t1\tt\ta\tb\tc\t2000\none.txt\t/d\t1\tA\ntwo.jpg\t/d\t2\tI\n");

    std::string second = login("max", "pw");
    postOthers(second, "Name=three.avi&Path=/v&Size=3&Type=V");
    // The new session replaced the other files; its MP3 list stays until it posts MP3s.
    EXPECT_EQ(sharesOf("max"), "s.mp3\t/m\t9\t44100\t128\t1\tt\ta\tb\tc\t2000\nthree.avi\t/v\t3\tV\n");
    // Zero entries with all eleven fields present is a valid batch. As this session's first MP3
    // post it replaces the old MP3 list with nothing, and the other files stay.
    ASSERT_EQ(post("/stuff/tdv/MP3share.asp", mp3Body(second, "0", std::vector<std::string>(11))).first, 200);
    EXPECT_EQ(sharesOf("max"), "three.avi\t/v\t3\tV\n");
}

TEST_F(SharePages, EntriesBelongToTheSessionsMemberWhateverTolvIdSays) {
    std::string s = login("max", "pw");
    // The session in UserID decides whose list grows; the different name in TolvID neither
    // redirects the entry nor causes a refusal.
    ASSERT_EQ(post("/stuff/tdv/MP3share_others.asp",
                   "Num=1&UserID=" + s + "&Speed=56k&TolvID=someoneelse&Name=n&Path=/p&Size=1&Type=A")
                  .first,
              200);
    EXPECT_EQ(sharesOf("someoneelse"), "");
    EXPECT_EQ(sharesOf("max"), "n\t/p\t1\tA\n");
}

TEST_F(SharePages, PostsWithoutASessionOrWithBrokenFieldsAreRefused) {
    // An unknown session gives 403. The other cases give 400: a missing Type, a Num that is no
    // number, two entries claimed with one value each, a name sent with Num=0, and no UserID at
    // all.
    std::string s = login("max", "pw");
    struct Case {
        std::string body;
        int status;
    } cases[] = {
        {"Num=1&UserID=nosuch&Speed=56k&TolvID=max&Name=n&Path=/p&Size=1&Type=A", 403},
        {"Num=1&UserID=" + s + "&Speed=56k&TolvID=max&Name=n&Path=/p&Size=1", 400},
        {"Num=x&UserID=" + s + "&Speed=56k&TolvID=max&Name=n&Path=/p&Size=1&Type=A", 400},
        {"Num=2&UserID=" + s + "&Speed=56k&TolvID=max&Name=n&Path=/p&Size=1&Type=A", 400},
        {"Num=0&UserID=" + s + "&Speed=56k&TolvID=max&Name=n&Path=&Size=&Type=", 400},
        {"Num=1&Speed=56k&TolvID=max&Name=n&Path=/p&Size=1&Type=A", 400},
    };
    for (const auto& c : cases) EXPECT_EQ(post("/stuff/tdv/MP3share_others.asp", c.body).first, c.status) << c.body;
    EXPECT_EQ(sharesOf("max"), "");
}

TEST_F(SharePages, ABarInsideTheOnlyEntrysNameIsKept) {
    std::string s = login("max", "pw");
    // With one entry there is nothing to split, so the bars stay although the name does not end in
    // .mp3.
    postOthers(s, "Name=a|b.txt&Path=/p|q&Size=1&Type=A");
    EXPECT_EQ(sharesOf("max"), "a|b.txt\t/p|q\t1\tA\n");
}

TEST_F(SharePages, LargeBatchesAreAccepted) {
    std::string s = login("max", "pw");
    std::vector<std::string> fields(11);
    for (int i = 0; i < 50; ++i) {
        const char* sep = i ? "|" : "";
        std::string n = std::to_string(i);
        std::string values[] = {"Track*" + n + ".mp3", "/home/max/Music/Collection/Some*Long*Album*Name*" + n, "4000000",
                                "44100", "192", "12", "Title*" + n, "Artist*" + n, "Album*" + n,
                                "A*rather*long*comment*about*this*recording*" + n, "2000"};
        // Builds the columns side by side: each round appends one entry's value to all eleven
        // fields. The separator is empty in the first round, so 50 values get 49 bars and match
        // Num=50.
        for (int f = 0; f < 11; ++f) fields[f] += sep + values[f];
    }
    std::string body = mp3Body(s, "50", fields);
    ASSERT_GT(body.size(), 8192u);  // more than a plain form handler would take
    EXPECT_EQ(post("/stuff/tdv/MP3share.asp", body).first, 200);
    // Reads the stored entries directly, without the listing's escapes. Index 0 is the name and 1
    // the folder, in the order of the posted fields.
    auto entries = server_->sharedFiles().of("max");
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries[49][0], "Track 49.mp3");
    EXPECT_EQ(entries[49][1], "/home/max/Music/Collection/Some Long Album Name 49");
}

TEST_F(SharePages, LeechReportIsStoredPerSession) {
    std::string s = login("max", "pw");
    // "-" stands for a session that has not reported yet, which differs from a reported FALSE.
    EXPECT_EQ(adminRead("/admin/leech?session=" + s), "-");
    const std::string info = "Info=Tolvane%20Dovrel%20client%20form&ID=" + s;
    EXPECT_EQ(post("/stuff/tdv/MP3_Leech.asp", info + "&Leech=TRUE").first, 200);
    EXPECT_EQ(adminRead("/admin/leech?session=" + s), "TRUE");
    EXPECT_EQ(post("/stuff/tdv/MP3_Leech.asp", info + "&Leech=FALSE").first, 200);
    EXPECT_EQ(adminRead("/admin/leech?session=" + s), "FALSE");
    EXPECT_EQ(post("/stuff/tdv/MP3_Leech.asp", info + "&Leech=maybe").first, 400);
    EXPECT_EQ(post("/stuff/tdv/MP3_Leech.asp", "Info=x&ID=nosuch&Leech=TRUE").first, 403);
    // Neither the unknown value nor the post for another session id changed the last accepted
    // report.
    EXPECT_EQ(adminRead("/admin/leech?session=" + s), "FALSE");
}

TEST_F(SharePages, TabsAndLineBreaksInFieldsReadBackEscaped) {
    std::string s = login("max", "pw");
    // The percent sign is followed by a carriage return, not by hex digits, so it is no escape and
    // must be stored as it is.
    postOthers(s, "Name=a\tb%\r\n.txt&Path=/p&Size=1&Type=A");
    // Raw tabs and line breaks would look like the listing's own separators, so they are escaped.
    // The percent sign is escaped too, or a stored "%09" could not be told from a tab.
    EXPECT_EQ(sharesOf("max"), "a%09b%25%0D%0A.txt\t/p\t1\tA\n");
    EXPECT_EQ(server_->sharedFiles().of("max")[0][0], "a\tb%\r\n.txt");
}

}  // namespace
}  // namespace tdv::refservice::test
