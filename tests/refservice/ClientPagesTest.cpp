// The pages the client's session uses, byte for byte as the client parses them.
#include "ServiceFixture.h"

namespace tdv::refservice::test {
namespace {

using ClientPages = ServiceFixture;

// Both requests send the same Info text, and the second expected reply differs only in the values
// set through the admin page.
TEST_F(ClientPages, OptimalServerReplyBeginsWithTheNoticeAndNamesThisService) {
    auto [status, body] = post("/stuff/GetOptimalServer.asp", "Info=Tolvane%20Dovrel%20client%20form");
    ASSERT_EQ(status, 200);
    // The notice has no separator after it, so its length is what tells a reader where the version
    // starts.
    ASSERT_EQ(deployment_.ReplyNotice.size(), 40u);
    // After the notice come the version, the forced flag, the minimum version and this service's
    // address, each closed by "?". The port is read from the running server, so the test doesn't
    // depend on a fixed one.
    EXPECT_EQ(body, deployment_.ReplyNotice + "1.65?No?1.00?127.0.0.1:" + std::to_string(server_->port()) + "?");

    // The change must show in the very next reply, without a restart: 1.65/No/1.00 becomes
    // 1.70/Yes/1.50 while the address part stays as it was.
    admin("/admin/version", "Version=1.70&Forced=Yes&MinVersion=1.50");
    EXPECT_EQ(post("/stuff/GetOptimalServer.asp", "Info=Tolvane%20Dovrel%20client%20form").second,
              deployment_.ReplyNotice + "1.70?Yes?1.50?127.0.0.1:" + std::to_string(server_->port()) + "?");
}

// A body without Info and a body with some other Info text get the same status, 400.
TEST_F(ClientPages, OptimalServerRefusesAMissingOrForeignNotice) {
    EXPECT_EQ(post("/stuff/GetOptimalServer.asp", "").first, 400);
    EXPECT_EQ(post("/stuff/GetOptimalServer.asp", "Info=Another%20service").first, 400);
}

// Builds its own server instead of using the fixture, because publicHost has to be in the config
// before the Server is constructed.
TEST(OptimalServerHost, PublicHostReplacesTheListenAddress) {
    tdv::test::TempDir dir;
    ServerConfig config;
    config.dbPath = dir.file("s.db");
    // The value carries its own port, and the reply must show 8080 even though the client below
    // connects to the port the server really listens on.
    config.publicHost = "service.example:8080";
    Server server(config);
    std::string error;
    // open() has to succeed before start(); on failure the text it left in error is printed.
    ASSERT_TRUE(server.open(error)) << error;
    server.start();
    httplib::Client c("127.0.0.1", server.port());
    auto r = c.Post("/stuff/GetOptimalServer.asp", "Info=Tolvane%20Dovrel%20client%20form",
                    "application/x-www-form-urlencoded");
    // httplib's result is empty when no response arrived, so this must stop the test before r-> is
    // used.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, config.deployment.ReplyNotice + "1.65?No?1.00?service.example:8080?");
}

TEST_F(ClientPages, LoginAcceptsMembersAndTheGuestAndTurnsOthersIntoVisitors) {
    // Admin values are percent-decoded; the client's login body is taken as it stands.
    admin("/admin/member", "Id=alice&Password=open%20sesame");
    // Each row gives the id and password sent, the verdict expected in the reply, and the member
    // the new session must belong to. The first two rows show that the body isn't decoded: the
    // stored password is "open sesame", so "open%20sesame" doesn't match it.
    struct Case {
        const char* id;
        std::string password;
        const char* status;
        const char* sessionMember;
    } cases[] = {
        {"alice", "open sesame", "Good", "alice"},
        {"alice", "open%20sesame", "Bad!", "Visitor"},
        {"alice", "wrong", "Bad!", "Visitor"},
        {"nobody", "open sesame", "Bad!", "Visitor"},
        {"Visitor", deployment_.GuestPassword, "Good", "Visitor"},
        {"Visitor", "Notguest", "Bad!", "Visitor"},
        {"Visitor", "", "Bad!", "Visitor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "/" + c.password);
        std::string status;
        std::string id = login(c.id, c.password, &status);
        EXPECT_EQ(status, c.status);
        // A refused login still gets an id, of at most 44 characters, so callers can't take the
        // presence of an id as proof of a good password.
        EXPECT_FALSE(id.empty());
        EXPECT_LE(id.size(), 44u);
        auto session = server_->store().session(id);
        ASSERT_TRUE(session);
        // After "Bad!" the session belongs to Visitor and not to the id that was tried, so a wrong
        // password for alice never yields a session in her name.
        EXPECT_EQ(session->member, c.sessionMember);
        // Holds for the "Bad!" rows too: the flag says the session is open, not that the password
        // matched.
        EXPECT_TRUE(session->loggedIn);
    }
}

TEST_F(ClientPages, LoginRecordsTheSessionAndGivesFreshIds) {
    admin("/admin/member", "Id=bob&Password=pw");
    // Posted by hand rather than through login(), so that each stored field can be compared with a
    // value chosen here.
    auto [status, body] = post("/stuff/tdv/MP3login.asp",
                               "IP=192.168.1.20&Port=7788&Speed=T1&TolvID=bob&TolvPW=pw&AcceptChat=0&behindFW=1&"
                               "Version=1.65a");
    ASSERT_EQ(status, 200);
    // rfind with position 0 is a starts-with test. It must stop the test on failure, because the
    // next line cuts off exactly these five characters.
    ASSERT_EQ(body.rfind("Good?", 0), 0u) << body;
    std::string id = body.substr(5);
    // The whole rest of the body is used as the key, so anything the service appended after the id
    // would make this lookup fail.
    auto s = server_->store().session(id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ip, "192.168.1.20");
    // Port stays text in the session, while AcceptChat=0 and behindFW=1 below become booleans.
    EXPECT_EQ(s->port, "7788");
    EXPECT_EQ(s->speed, "T1");
    EXPECT_FALSE(s->acceptChat);
    EXPECT_TRUE(s->behindFirewall);
    EXPECT_EQ(s->version, "1.65a");
    // The same member logs in twice and gets two different ids, so an id stands for one login and
    // not for one member.
    EXPECT_NE(login("bob", "pw"), id);
}

TEST_F(ClientPages, LoginWithAMissingFieldIsRefused) {
    // The body ends after TolvPW, so AcceptChat, behindFW and Version are all absent; the error
    // text must name at least AcceptChat.
    auto [status, body] = post("/stuff/tdv/MP3login.asp", "IP=1.2.3.4&Port=1&Speed=56k&TolvID=x&TolvPW=y");
    EXPECT_EQ(status, 400);
    EXPECT_NE(body.find("AcceptChat"), std::string::npos) << body;
    // The refusal comes before anything is recorded. This differs from a wrong password, which
    // does leave a Visitor session.
    EXPECT_TRUE(server_->store().sessions().empty());
}

TEST_F(ClientPages, PasswordsAreNeitherStoredNorLoggedInClear) {
    admin("/admin/member", "Id=carol&Password=plaintext1");
    login("carol", "plaintext1");
    // Looks at the stored value itself; the checks after it look at what the request log shows.
    auto hash = server_->store().memberPasswordHash("carol");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->find("plaintext1"), std::string::npos);
    // The password travels in two different forms, as TolvPW at login and as Password on the admin
    // page, so the log of both pages is searched.
    EXPECT_EQ(adminRead("/admin/requests?page=/stuff/tdv/MP3login.asp").find("plaintext1"), std::string::npos);
    EXPECT_EQ(adminRead("/admin/requests?page=/admin/member").find("plaintext1"), std::string::npos);
}

TEST_F(ClientPages, HeartbeatWithDefaultsCarriesNoNews) {
    std::string id = login("Visitor", deployment_.GuestPassword);
    std::string reply = beat(id);
    // After "Beat?!" come version, forced flag, minimum version, reconnect minutes, chat flag and
    // record count. With nothing waiting the last three are 0, No and 0, and no list or record
    // follows.
    EXPECT_EQ(reply, "Beat?!1.65?No?1.00?0?No?0?");
    Beat b = parseBeat(reply);
    EXPECT_TRUE(b.ok);
}

TEST_F(ClientPages, HeartbeatOfAnUnknownOrEndedSessionHasNoFields) {
    // An id that no login here handed out. The reply is the bare word, without the "?" fields a
    // live session gets.
    EXPECT_EQ(beat("0123456789abcdef0123456789abcdef"), "Bad!");
    std::string id = login("Visitor", deployment_.GuestPassword);
    EXPECT_EQ(get("/stuff/tdv/MP3logout.asp?UserID=" + id), std::make_pair(200, std::string("Ok")));
    // The heartbeat answers an ended session just like an unknown one, although the session is
    // still stored.
    EXPECT_EQ(beat(id), "Bad!");
    // Logout marks the session as out and keeps it in the admin list; it isn't deleted.
    EXPECT_EQ(adminRead("/admin/sessions"), "Visitor " + id + " out\n");
    // Unlike the heartbeat, logout reports an unknown id by its status, 404. A heartbeat without
    // UserID is a malformed request and gets 400.
    EXPECT_EQ(get("/stuff/tdv/MP3logout.asp?UserID=nosuch").first, 404);
    EXPECT_EQ(get("/stuff/tdv/MP3heartbeat.asp").first, 400);
}

TEST_F(ClientPages, ReconnectOrderIsDeliveredOnceAndHoldsBackTheRest) {
    admin("/admin/member", "Id=dave&Password=pw");
    std::string dave = login("dave", "pw");
    std::string other = loginWith("Visitor", deployment_.GuestPassword, "10.0.0.9", "6699");
    admin("/admin/reconnect", "Member=dave&Minutes=5");
    admin("/admin/chat", "Member=dave&List=erin%2C+frank");
    ASSERT_EQ(get("/stuff/tdv/MP3request.asp?Requester=" + other + "&UserID=" + dave +
                  "&Filepath=/music&Filename=a.mp3&Size=10&Port=6699&IP=10.0.0.9")
                  .first,
              200);

    EXPECT_EQ(beat(other), "Beat?!1.65?No?1.00?0?No?0?");  // orders are per member
    // The client reconnects on this reply without reading further, so chat and records wait.
    EXPECT_EQ(beat(dave), "Beat?!1.65?No?1.00?5?No?0?");
    Beat next = parseBeat(beat(dave));
    ASSERT_TRUE(next.ok);
    EXPECT_EQ(next.reconnect, "0");
    EXPECT_EQ(next.chat, "Yes");
    EXPECT_EQ(next.chatList, "erin, frank");
    EXPECT_EQ(next.count, "1");
    EXPECT_EQ(beat(dave), "Beat?!1.65?No?1.00?0?No?0?");
}

TEST_F(ClientPages, ChatListComesBeforeTheCount) {
    std::string id = login("Visitor", deployment_.GuestPassword);
    admin("/admin/chat", "Member=Visitor&List=gina+and+hal");
    // The list is an extra field that appears only after "Yes", so it shifts the count one place
    // to the right. A reader has to check the flag before it looks for the count.
    EXPECT_EQ(beat(id), "Beat?!1.65?No?1.00?0?Yes?gina and hal?0?");
    EXPECT_EQ(beat(id), "Beat?!1.65?No?1.00?0?No?0?");
}

TEST_F(ClientPages, OrdersWaitWhileTheAnnouncedVersionDiffers) {
    std::string id = login("Visitor", deployment_.GuestPassword);
    admin("/admin/version", "Version=1.66&Forced=No&MinVersion=1.00");
    admin("/admin/reconnect", "Member=Visitor&Minutes=2");
    // The order is neither sent nor used up here: the minutes field stays 0 although 2 is waiting.
    EXPECT_EQ(beat(id), "Beat?!1.66?No?1.00?0?No?0?");
    admin("/admin/version", "Version=1.65&Forced=No&MinVersion=1.00");
    // Once 1.65 is announced again the same order goes out, which shows that the heartbeat above
    // left it in place.
    EXPECT_EQ(beat(id), "Beat?!1.65?No?1.00?2?No?0?");
}

TEST_F(ClientPages, RelayedRequestsDecodeToTheUploadersDescription) {
    std::string uploader = login("Visitor", deployment_.GuestPassword);
    std::string requester = loginWith("Visitor", deployment_.GuestPassword, "10.1.2.3", "7001");
    // FormSafe'd as the requester sends them: "My Song & More.mp3" in "/home/u/Music/'90s".
    auto [status, body] = get("/stuff/tdv/MP3request.asp?Requester=" + requester + "&UserID=" + uploader +
                              "&Filepath=/home/u/Music/>90s&Filename=My*Song*<*More.mp3&Size=4096&Port=7001&IP="
                              "10.1.2.3");
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(body, "Ok");
    Beat b = parseBeat(beat(uploader));
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.records.size(), 1u);
    EXPECT_EQ(b.records[0], "/home/u/Music/'90s?My Song & More.mp3?10.1.2.3?7001?4096?" + requester);
    EXPECT_EQ(parseBeat(beat(uploader)).count, "0");  // delivered once
    EXPECT_EQ(parseBeat(beat(requester)).count, "0");
}

TEST_F(ClientPages, ManyRelayedRecordsGoOutWholeBeyondTheFirstRead) {
    platform::Deployment d = platform::Deployment::defaults();
    for (std::size_t i = 0; i < 10; ++i) d.ScrambleKeyA[i] = static_cast<std::uint8_t>(0xF0 + i);
    server_.reset();
    startService(d);
    std::string uploader = login("Visitor", deployment_.GuestPassword);
    std::string requester = loginWith("Visitor", deployment_.GuestPassword, "10.1.2.3", "7001");
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        std::string name = "Track" + std::to_string(i) + ".mp3";
        ASSERT_EQ(get("/stuff/tdv/MP3request.asp?Requester=" + requester + "&UserID=" + uploader +
                      "&Filepath=/srv/share/albums&Filename=" + name + "&Size=" + std::to_string(1000 + i) +
                      "&Port=7001&IP=10.1.2.3")
                      .first,
                  200);
        expected.push_back("/srv/share/albums?" + name + "?10.1.2.3?7001?" + std::to_string(1000 + i) + "?" +
                           requester);
    }
    std::string reply = beat(uploader);
    EXPECT_GT(reply.size(), 2048u);
    Beat b = parseBeat(reply);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.count, "40");
    EXPECT_EQ(b.records, expected);
    // Decoding used this deployment's own key A, and nothing travels in clear.
    EXPECT_EQ(reply.find("Track"), std::string::npos);
}

TEST_F(ClientPages, RelayRequestsNeedTwoSessionsAndUsableFields) {
    std::string a = loginWith("Visitor", deployment_.GuestPassword, "3.4.5.6", "2");
    std::string b = login("Visitor", deployment_.GuestPassword);
    auto request = [&](const std::string& requester, const std::string& uploader, const std::string& name) {
        return get("/stuff/tdv/MP3request.asp?Requester=" + requester + "&UserID=" + uploader +
                   "&Filepath=/m&Filename=" + name + "&Size=1&Port=2&IP=3.4.5.6")
            .first;
    };
    EXPECT_EQ(request("forged", b, "x.mp3"), 403);
    EXPECT_EQ(request(a, "nosuch", "x.mp3"), 404);
    EXPECT_EQ(request(a, b, ""), 400);
    EXPECT_EQ(request(a, b, "what?.mp3"), 400);
    EXPECT_EQ(get("/stuff/tdv/MP3request.asp?Requester=" + a + "&UserID=" + b).first, 400);
    // The uploader reads the size and port as numbers.
    for (const char* numbers : {"Size=12a&Port=2", "Size=-1&Port=2", "Size=%2012&Port=2", "Size=1&Port=x",
                                "Size=12345678901234567890&Port=2"}) {
        SCOPED_TRACE(numbers);
        EXPECT_EQ(get("/stuff/tdv/MP3request.asp?Requester=" + a + "&UserID=" + b + "&Filepath=/m&Filename=x.mp3&" +
                      numbers + "&IP=3.4.5.6")
                      .first,
                  400);
    }
    EXPECT_EQ(parseBeat(beat(b)).count, "0");
}

TEST_F(ClientPages, RelayRequestValuesArePercentDecodedBeforeFormSafeIsUndone) {
    std::string uploader = login("Visitor", deployment_.GuestPassword);
    std::string requester = loginWith("Visitor", deployment_.GuestPassword, "10.1.2.3", "7001");
    // The requester writes "#", controls, "%" and "&" as %XX; its FormSafe already
    // turned each "%" of a name into "/", so a "/" still means "%" in the name.
    ASSERT_EQ(get("/stuff/tdv/MP3request.asp?Requester=" + requester + "&UserID=" + uploader +
                  "&Filepath=/m/%231*Hits&Filename=Tab%09here*100/.mp3&Size=12&Port=7001&IP=10.1.2.3")
                  .first,
              200);
    Beat b = parseBeat(beat(uploader));
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.records.size(), 1u);
    EXPECT_EQ(b.records[0], "/m/#1 Hits?Tab\there 100%.mp3?10.1.2.3?7001?12?" + requester);
}

TEST_F(ClientPages, RelayedRequestsStayWithinWhatTheUploaderReads) {
    std::string uploader = login("Visitor", deployment_.GuestPassword);
    std::string requester = loginWith("Visitor", deployment_.GuestPassword, "3.4.5.6", "2");
    auto request = [&](const std::string& name) {
        return get("/stuff/tdv/MP3request.asp?Requester=" + requester + "&UserID=" + uploader +
                   "&Filepath=/m&Filename=" + name + "&Size=1&Port=2&IP=3.4.5.6");
    };
    // "/m?" name "?3.4.5.6?2?1?" id: 16 bytes and the requester's id around the name.
    const std::size_t around = 16 + requester.size();
    ASSERT_LT(around, 255u);
    EXPECT_EQ(request(std::string(255 - around, 'n')).first, 200);
    auto [status, text] = request(std::string(256 - around, 'n'));
    EXPECT_EQ(status, 400);
    EXPECT_NE(text.find("255"), std::string::npos) << text;
    Beat b = parseBeat(beat(uploader));
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.records.size(), 1u);
    EXPECT_EQ(b.records[0].size(), 255u);

    // One uploader's queue is bounded; delivering it makes room again.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(request("t" + std::to_string(i)).first, 200) << i;
    EXPECT_EQ(request("one-too-many").first, 503);
    b = parseBeat(beat(uploader));
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.count, "100");
    EXPECT_EQ(request("after").first, 200);
}

TEST_F(ClientPages, StartPageNamesTheMemberOfAKnownSession) {
    // The id is stored with its angle brackets, so escaping is left to the page that prints it.
    admin("/admin/member", "Id=<ivy>&Password=pw");
    std::string id = login("<ivy>", "pw");
    auto [status, html] = get("/stuff/mp3start.asp?ID=" + id);
    EXPECT_EQ(status, 200);
    EXPECT_NE(html.find("<title>Tolvane Dovrel</title>"), std::string::npos);
    EXPECT_NE(html.find("&lt;ivy&gt;"), std::string::npos);
    EXPECT_EQ(html.find("<ivy>"), std::string::npos);
    // Without an ID the page is still served, but it names no member.
    auto anonymous = get("/stuff/mp3start.asp").second;
    EXPECT_NE(anonymous.find("<title>Tolvane Dovrel</title>"), std::string::npos);
    EXPECT_EQ(anonymous.find("ivy"), std::string::npos);
}

TEST_F(ClientPages, OversizeBodiesAreRefused) {
    // 1 MiB is 1048576 bytes and this body has 1048591. Two different pages are tried, and both
    // must answer 413 instead of judging the content.
    std::string big = "Info=" + std::string(1024 * 1024 + 10, 'x');
    EXPECT_EQ(post("/stuff/GetOptimalServer.asp", big).first, 413);
    EXPECT_EQ(post("/stuff/tdv/MP3share.asp", big).first, 413);
    // Just under the limit is read (and refused only for its content).
    EXPECT_EQ(post("/stuff/GetOptimalServer.asp", "Info=" + std::string(1000 * 1000, 'x')).first, 400);
}

}  // namespace
}  // namespace tdv::refservice::test
