// Sessions: they end when their client stops beating, and their ids act only from the
// address they logged in from.
#include "ServiceFixture.h"

#include <algorithm>

#include "platform/Socket.h"
#include "support/ManualClock.h"

#include <functional>

namespace tdv::refservice::test {
namespace {

// Clock times and windows in these tests are in milliseconds.
constexpr std::uint64_t Minute = 60000;

// One HTTP/1.0 request from the source address `from` (any address of the loopback
// network): the status and the body, or -1 when no reply came.
std::pair<int, std::string> requestFrom(const std::string& from, int port, const std::string& request) {
    platform::TcpSocket s;
    // The bind must come before the connect, because it fixes the source address the service sees;
    // port 0 leaves the port to the system.
    if (!s.create() || !s.bind(from, 0) || !s.connect("127.0.0.1", static_cast<std::uint16_t>(port)) ||
        !s.sendAll(request))
        return {-1, {}};
    std::string reply;
    char buffer[4096];
    // With HTTP/1.0 the end of the reply is the closing of the connection, so the loop reads until
    // then and needs no Content-Length. An error or 30 seconds of silence ends it too, and
    // whatever has arrived is then judged below.
    while (s.readableWithin(30000)) {
        const ssize_t n = s.recv(buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    if (reply.compare(0, 9, "HTTP/1.1 ") != 0 && reply.compare(0, 9, "HTTP/1.0 ") != 0) return {-1, reply};
    const auto bodyAt = reply.find("\r\n\r\n");
    // Both accepted prefixes are nine characters long, so the status is the three digits at offset
    // 9: "HTTP/1.1 403 Forbidden" gives 403. The body starts after the four characters of the
    // blank line.
    return {std::stoi(reply.substr(9, 3)), bodyAt == std::string::npos ? std::string() : reply.substr(bodyAt + 4)};
}

std::pair<int, std::string> getFrom(const std::string& from, int port, const std::string& target) {
    return requestFrom(from, port, "GET " + target + " HTTP/1.0\r\nHost: service\r\n\r\n");
}

std::pair<int, std::string> postFrom(const std::string& from, int port, const std::string& path,
                                     const std::string& body) {
    return requestFrom(from, port,
                       "POST " + path + " HTTP/1.0\r\nHost: service\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string oneSong(const std::string& session) {
    return "Num=1&UserID=" + session +
           "&Speed=56k&TolvID=Visitor&Name=Lantern.mp3&Path=/m&Size=10&Freq=44100&Bits=128&Genre=1&Title=t"
           "&Artist=a&Album=b&Comment=c&Year=1999";
}

// Starts the service on a manual clock, so session time moves only when a test advances it and the
// limits can be checked to the millisecond. Sessions are swept by calling expireSessions()
// directly.
class Sessions : public ServiceFixture {
protected:
    void SetUp() override {
        ServerConfig config;
        config.clock = &clock;
        startWith(config);
    }
    // A guest session logged in from `from` that announces the listener 10.0.0.7:6699.
    std::string loginFrom(const std::string& from, const std::string& behindFirewall = "0") {
        // The login goes through a socket of its own, since the fixture's client has no choice of
        // source address.
        auto [status, body] =
            postFrom(from, server_->port(), "/stuff/tdv/MP3login.asp",
                     "IP=10.0.0.7&Port=6699&Speed=56k&TolvID=Visitor&TolvPW=" + deployment_.GuestPassword +
                         "&AcceptChat=1&behindFW=" + behindFirewall + "&Version=1.65a");
        EXPECT_EQ(status, 200) << body;
        return body.substr(body.find('?') + 1);
    }
    bool beats(const std::string& id) { return parseBeat(beat(id)).ok; }
    // What the site's search finds: the shares of members with a logged-in session.
    std::size_t found(const std::string& term) {
        // The filter drops files whose member has no logged-in session, so a count of 0 after an
        // expiry shows that the session is gone even if its files are still stored.
        const auto members = server_->store().loggedInMembers();
        return server_->sharedFiles()
            .search(term, 10,
                    [&](const std::string& m) { return std::find(members.begin(), members.end(), m) != members.end(); })
            .size();
    }

    tdv::test::ManualClock clock;
};

TEST_F(Sessions, ASessionThatStopsBeatingEndsAndLeavesTheSearch) {
    const std::string id = login("Visitor", deployment_.GuestPassword);
    ASSERT_EQ(post("/stuff/tdv/MP3share.asp", oneSong(id)).first, 200);
    ASSERT_EQ(found("lantern"), 1u);

    // Beating at its period (120 s) keeps it, for far longer than the window.
    for (int i = 0; i < 10; ++i) {
        // Ten rounds make 20 minutes, far over the window of 6. The sweep runs before the beat, so
        // in each round the session has to survive on the beat before.
        clock.advance(2 * Minute);
        server_->expireSessions();
        ASSERT_TRUE(beats(id)) << "beat " << i;
    }
    EXPECT_EQ(found("lantern"), 1u);

    // Three periods are allowed to go missing, not more.
    clock.advance(6 * Minute);
    // At exactly 360000 ms after the last beat the session still lives; at 361000 ms the next
    // sweep ends it.
    server_->expireSessions();
    EXPECT_EQ(found("lantern"), 1u);
    clock.advance(1000);
    server_->expireSessions();
    EXPECT_EQ(found("lantern"), 0u);
    EXPECT_EQ(beat(id), "Bad!");  // the client counts a failed beat and logs in again
    // Each page refuses a dead id in its own way: the heartbeat with "Bad!", the share list with
    // 403, the logout with 404.
    EXPECT_EQ(post("/stuff/tdv/MP3share.asp", oneSong(id)).first, 403);
    EXPECT_EQ(get("/stuff/tdv/MP3logout.asp?UserID=" + id).first, 404);
}

TEST_F(Sessions, AnExpiredIdIsRefusedBeforeTheSweepComes) {
    const std::string id = login("Visitor", deployment_.GuestPassword);
    // One millisecond over the window, and no call to expireSessions(): the heartbeat has to check
    // the age itself and must not revive the session.
    clock.advance(6 * Minute + 1);
    EXPECT_EQ(beat(id), "Bad!");
    EXPECT_FALSE(server_->store().activeSession(id));
}

TEST_F(Sessions, TheWindowFollowsTheClientsBeatPeriod) {
    struct Case {
        const char* what;
        std::string behindFirewall;
        const char* leech;  // the leech report, or none
        // Three beat periods: 360000 ms when reachable, 90000 behind a firewall, 1800000 when
        // sharing nothing. The third case is behind a firewall as well, so it shows that the leech
        // report outweighs the firewall setting.
        std::uint64_t windowMs;
    } cases[] = {
        {"reachable", "0", nullptr, 3 * 2 * Minute},
        {"behind a firewall (a beat every 30 s)", "1", nullptr, 3 * 30000},
        {"sharing nothing (a beat every 600 s)", "1", "TRUE", 3 * 10 * Minute},
        {"sharing again", "0", "FALSE", 3 * 2 * Minute},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case logs in anew, so its window counts from the present clock time and the time
        // used up by earlier cases doesn't matter.
        const std::string id = loginFrom("127.0.0.1", c.behindFirewall);
        if (c.leech) {
            ASSERT_EQ(post("/stuff/tdv/MP3_Leech.asp", "Info=x&ID=" + id + "&Leech=" + c.leech).first, 200);
        }
        // The clock stands still between login, report and this step, so the session is exactly
        // one window old here and must live. One millisecond more ends it.
        clock.advance(c.windowMs);
        server_->expireSessions();
        EXPECT_TRUE(server_->store().activeSession(id));
        clock.advance(1);
        server_->expireSessions();
        EXPECT_FALSE(server_->store().activeSession(id));
    }
}

TEST_F(Sessions, SessionsFoundAtAStartGetAFullWindow) {
    const std::string id = login("Visitor", deployment_.GuestPassword);
    clock.advance(5 * Minute);
    // The old server must be gone before the next one opens the same database file.
    server_.reset();
    ServerConfig config;
    config.clock = &clock;
    startWith(config);  // the same database
    // By now 10 minutes have passed since the login, more than the window of 6, but only 5 since
    // the restart. The session lives only if its window is counted anew from the start.
    clock.advance(5 * Minute);
    server_->expireSessions();
    EXPECT_TRUE(beats(id));
}

TEST_F(Sessions, AnIdActsOnlyFromTheAddressItLoggedInFrom) {
    const int port = server_->port();
    const std::string own = "127.0.0.1", other = "127.0.0.2";
    const std::string id = loginFrom(own);
    const std::string peer = loginFrom(own);
    const std::string relay = "/stuff/tdv/MP3request.asp?Requester=" + id + "&UserID=" + peer +
                              "&Filepath=/m&Filename=a.mp3&Size=10&Port=6699&IP=10.0.0.7";
    struct Case {
        const char* what;
        // The source address is the only thing that varies; the rest of each request is fixed, so
        // the two loops below send the same thing from different places.
        std::function<std::pair<int, std::string>(const std::string& from)> send;
    } cases[] = {
        {"heartbeat", [&](const std::string& from) { return getFrom(from, port, "/stuff/tdv/MP3heartbeat.asp?UserID=" + id); }},
        {"relay request", [&](const std::string& from) { return getFrom(from, port, relay); }},
        {"share list", [&](const std::string& from) { return postFrom(from, port, "/stuff/tdv/MP3share.asp", oneSong(id)); }},
        {"leech report",
         [&](const std::string& from) {
             return postFrom(from, port, "/stuff/tdv/MP3_Leech.asp", "Info=x&ID=" + id + "&Leech=FALSE");
         }},
        {"chat setting",
         [&](const std::string& from) {
             return postFrom(from, port, "/stuff/tdv/MP3acceptChat.asp", "UserID=" + id + "&AcceptChat=0");
         }},
        {"napster account",
         [&](const std::string& from) {
             return postFrom(from, port, "/stuff/tdv/OtherServersAccount.asp",
                             "Info=" + deployment_.FormNotice + "&UserID=" + id + "&Mode=Finish");
         }},
        {"logout", [&](const std::string& from) { return getFrom(from, port, "/stuff/tdv/MP3logout.asp?UserID=" + id); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [status, body] = c.send(other);
        // A 4xx, which the client counts as sent.
        EXPECT_GE(status, 400) << body;
        EXPECT_LT(status, 500) << body;
        EXPECT_TRUE(server_->store().activeSession(id)) << "the session goes on";
    }
    // A refusal must also leave no trace: the rejected relay request was not queued and the
    // rejected list was not stored.
    EXPECT_EQ(server_->store().queuedRelays(peer), 0);
    EXPECT_TRUE(server_->sharedFiles().of("Visitor").empty());

    // The same requests now succeed, which shows that the refusals above were due to the address
    // and not to a malformed request. The logout has to stay last in the table, because it ends
    // the session the other cases use.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [status, body] = c.send(own);
        EXPECT_EQ(status, 200) << body;
    }
    // Exactly one, from this loop; the attempt from the other address added nothing.
    EXPECT_EQ(server_->store().queuedRelays(peer), 1);
    EXPECT_FALSE(server_->store().activeSession(id)) << "the logout from its own address ended it";
}

TEST_F(Sessions, ARelayRequestNamesTheRequestersOwnListener) {
    const std::string uploader = login("Visitor", deployment_.GuestPassword);
    // Both sessions belong to the same guest account and differ in id and announced listener, so
    // the listener check has to go by the session, not by the account.
    const std::string requester = loginWith("Visitor", deployment_.GuestPassword, "10.0.0.9", "7001");
    // Only the address and port fields vary. The connection comes from the login address each
    // time, so the check on the source address plays no part.
    auto request = [&](const std::string& ipAndPort) {
        return get("/stuff/tdv/MP3request.asp?Requester=" + requester + "&UserID=" + uploader +
                   "&Filepath=/m&Filename=a.mp3&Size=10&" + ipAndPort)
            .first;
    };
    EXPECT_EQ(request("Port=7001&IP=10.0.0.66"), 403);  // another machine
    EXPECT_EQ(request("Port=22&IP=10.0.0.9"), 403);     // another port of its machine
    EXPECT_EQ(server_->store().queuedRelays(uploader), 0);
    EXPECT_EQ(request("Port=7001&IP=10.0.0.9"), 200);
    EXPECT_EQ(server_->store().queuedRelays(uploader), 1);
    // The requester's session must be alive too.
    clock.advance(6 * Minute + 1);
    EXPECT_EQ(request("Port=7001&IP=10.0.0.9"), 403);
}

// The reply to a body over the limit comes from its declared length, at once: the service
// waits for none of it (its waits here are ten minutes, far beyond this test's).
TEST_F(Sessions, ADeclaredBodyOverTheLimitIsRefusedBeforeItIsSent) {
    server_.reset();
    ServerConfig config;
    config.clock = &clock;
    // 600000 ms against the 30000 that requestFrom() waits for data: a service that waited for the
    // body would leave the test with -1 instead of 413.
    config.limits.readTimeoutMs = 10 * Minute;
    config.limits.requestDeadlineMs = 10 * Minute;
    startWith(config);
    // The last path has no page behind it and still has to give 413, not 404, so the length is
    // checked before the page is looked up.
    for (const char* path : {"/stuff/tdv/MP3login.asp", "/stuff/tdv/MP3share.asp", "/no/such/page"}) {
        SCOPED_TRACE(path);
        // The request ends with the blank line after its headers; none of the 209715200 bytes (200
        // MiB) it declares are sent.
        auto [status, body] =
            requestFrom("127.0.0.1", server_->port(),
                        std::string("POST ") + path + " HTTP/1.0\r\nHost: service\r\nContent-Length: 209715200\r\n\r\n");
        EXPECT_EQ(status, 413) << body;
    }
    // A body just over the limit that the client sends whole still gets its 413 to read.
    EXPECT_EQ(post("/stuff/tdv/MP3share.asp", std::string(config.maxBodyBytes + 1, 'x')).first, 413);
}

}  // namespace
}  // namespace tdv::refservice::test
