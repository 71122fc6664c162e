// The service's Napster pages: accounts handed out and their sessions recorded, results
// stored per query, the napigator-style list, and the web site's search with its tickets.
#include "ServiceFixture.h"

#include "refservice/NapsterRedirector.h"
#include "refservice/Options.h"
#include "support/ChildProcess.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <set>

namespace tdv::refservice::test {
namespace {

// Gives each test a logged-in guest session and builders for the form bodies these pages expect.
class NapsterPages : public ServiceFixture {
protected:
    void SetUp() override {
        // Must run first: login() needs the running server and the deployment's guest password.
        ServiceFixture::SetUp();
        session = login("Visitor", deployment_.GuestPassword);
    }
    std::string wireNotice() const {
        std::string out;
        // Escapes spaces and nothing else, so it suits a notice without other characters that are
        // special in a form.
        for (char c : deployment_.FormNotice) out += c == ' ' ? std::string("%20") : std::string(1, c);
        return out;
    }
    std::pair<int, std::string> account(const std::string& id, const std::string& mode) {
        return post("/stuff/tdv/OtherServersAccount.asp", "Info=" + wireNotice() + "&UserID=" + id + "&Mode=" + mode);
    }
    // A search the site handed out: its query id and its ticket.
    std::pair<std::string, std::string> siteSearch(const std::string& query) {
        auto r = http().Get(("/stuff/otherservers/SearchOtherServers.asp?" + query).c_str());
        EXPECT_TRUE(r);
        // A helper that returns a value can't use ASSERT, so the failure is recorded above and
        // this return keeps the null response from being used.
        if (!r) return {};
        EXPECT_EQ(r->status, 200) << r->body;
        // The query id is taken from a header and the ticket from the body, which lets tests
        // compare the id inside the ticket with the one announced.
        return {r->get_header_value("X-Query-Id"), r->body};
    }
    static std::string resultsBody(const std::string& id, const std::string& query, const std::string& num,
                                   const std::string& lists) {
        return "UserID=" + id + "&QueryID=" + query + "&IP=127.0.0.2&Port=8888&Num=" + num + lists +
               "&SearchTerm=blue&SearchBits=0&SearchFreq=0";
    }

    std::string session;
};

TEST_F(NapsterPages, StartHandsOutAnAccountAfterTheNoticeAndFinishEndsIt) {
    admin("/admin/napster-account", "Name=napA&Password=passA");
    auto [status, body] = account(session, "Start");
    EXPECT_EQ(status, 200);
    // Name and password follow the notice, separated by a single space.
    EXPECT_EQ(body, deployment_.ReplyNotice + "napA passA");
    EXPECT_EQ(adminRead("/admin/napster-sessions"), session + " napA open\n");
    // Finish answers a plain "Ok" without the notice. The record stays in the admin list and only
    // changes from open to finished.
    EXPECT_EQ(account(session, "Finish"), (std::pair<int, std::string>{200, "Ok"}));
    EXPECT_EQ(adminRead("/admin/napster-sessions"), session + " napA finished\n");
    // The password does not reach the request log of the admin page either.
    EXPECT_EQ(adminRead("/admin/requests?page=/admin/napster-account").find("passA"), std::string::npos);
}

TEST_F(NapsterPages, AccountsGoToTheLeastUsedAndComeBackAtFinishOrLogout) {
    admin("/admin/napster-account", "Name=napA&Password=pa");
    admin("/admin/napster-account", "Name=napB&Password=pb");
    const std::string other = login("Visitor", deployment_.GuestPassword);
    const std::string third = login("Visitor", deployment_.GuestPassword);
    EXPECT_EQ(account(session, "Start").second, deployment_.ReplyNotice + "napA pa");
    EXPECT_EQ(account(other, "Start").second, deployment_.ReplyNotice + "napB pb");
    account(session, "Finish");
    // At this point napA has no open session and napB has one, so napA is handed out again.
    EXPECT_EQ(account(third, "Start").second, deployment_.ReplyNotice + "napA pa");
    // A logged-out session's Napster session no longer counts.
    get("/stuff/tdv/MP3logout.asp?UserID=" + other);
    // The third session still holds napA, while logging out the other one freed napB without a
    // Finish, so napB is now the least used.
    EXPECT_EQ(account(session, "Start").second, deployment_.ReplyNotice + "napB pb");
}

TEST_F(NapsterPages, AccountRequestsThatCannotBeServed) {
    const std::string notice = "Info=" + wireNotice();
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    // Run before any account exists. The request itself is valid, so 503 means only that nothing
    // can be handed out.
    const Case noAccounts[] = {{"no account to hand out", notice + "&UserID=" + session + "&Mode=Start", 503}};
    for (const auto& c : noAccounts) EXPECT_EQ(post("/stuff/tdv/OtherServersAccount.asp", c.body).first, c.status) << c.name;
    admin("/admin/napster-account", "Name=napA&Password=pa");
    // With an account available, each row spoils one part of the request. An unknown session gets
    // 403, a missing or wrong field 400.
    const Case cases[] = {
        {"missing Info", "UserID=" + session + "&Mode=Start", 400},
        {"foreign notice", "Info=Other&UserID=" + session + "&Mode=Start", 400},
        {"unknown session", notice + "&UserID=nobody&Mode=Start", 403},
        {"missing Mode", notice + "&UserID=" + session, 400},
        {"other mode", notice + "&UserID=" + session + "&Mode=Begin", 400},
    };
    for (const auto& c : cases) {
        auto [status, body] = post("/stuff/tdv/OtherServersAccount.asp", c.body);
        EXPECT_EQ(status, c.status) << c.name;
        // A refusal must not begin with the notice, since that is how a successful reply starts.
        EXPECT_NE(body.rfind(deployment_.ReplyNotice, 0), 0u) << c.name;
    }
    // No refused request may have opened a Napster session.
    EXPECT_EQ(adminRead("/admin/napster-sessions"), "");
}

TEST_F(NapsterPages, SearchTicketCarriesTheFormAndAFreshQueryId) {
    auto [id, ticket] = siteSearch("Term=blue+moon&Bits=128&Freq=44100&Speed=3&Compare=%3C%3E%3D&Max=50&New=1");
    EXPECT_EQ(id.size(), 32u);
    // The ticket holds the quoted term, the three comparison signs, then frequency, bits, speed,
    // maximum and query id. Frequency comes before bits, although the form sent them the other way
    // round. New=1 shows as 0 in the last field.
    EXPECT_EQ(ticket, "SearchOtherServers\"blue moon\"<>=44100?128?3?50?" + id + "?0?");
    auto [other, defaults] = siteSearch("Term=yellow");
    EXPECT_NE(other, id);
    // Defaults for fields left out: "<<<" for the comparisons, 0 for frequency and bits, -1 for
    // speed and 100 for the maximum. The last field is 1 when New isn't sent.
    EXPECT_EQ(defaults, "SearchOtherServers\"yellow\"<<<0?0?-1?100?" + other + "?1?");
    auto r = http().Get("/stuff/otherservers/SearchOtherServers.asp?Term=x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/x-tolvane-ticket");
    EXPECT_NE(r->get_header_value("Content-Disposition").find(".tdm"), std::string::npos);
}

TEST_F(NapsterPages, SearchFormFieldsThatCannotMakeATicket) {
    // A quote would end the term early inside the ticket, and a line break is refused too. Compare
    // fails with two signs as well as with three letters. The maximum is refused at 0 and at 501,
    // and a speed of -2 lies below the default of -1.
    const char* refused[] = {
        "", "Term=", "Term=a%22b", "Term=a%0Ab", "Term=x&Compare=%3C%3C", "Term=x&Compare=abc", "Term=x&Bits=-1",
        "Term=x&Max=0", "Term=x&Max=501", "Term=x&Speed=-2", "Term=x&Freq=12a",
    };
    for (const char* q : refused) EXPECT_EQ(get(std::string("/stuff/otherservers/SearchOtherServers.asp?") + q).first, 400) << q;
    // The longest accepted term has 200 characters; the two calls sit on either side of that
    // limit.
    EXPECT_EQ(get("/stuff/otherservers/SearchOtherServers.asp?Term=" + std::string(201, 'a')).first, 400);
    EXPECT_EQ(get("/stuff/otherservers/SearchOtherServers.asp?Term=" + std::string(200, 'a')).first, 200);
}

TEST_F(NapsterPages, ResultsAreStoredPerQueryAndAccepted) {
    auto [query, ticket] = siteSearch("Term=blue");
    // The six lists run in parallel, separated by "|", and entry i of each makes up result i.
    // Names arrive in FormSafe form, so "Tom>s*song.mp3" is stored as "Tom's song.mp3".
    auto [status, reply] = post("/stuff/otherservers/HandleResults.asp",
                                resultsBody(session, query, "2",
                                            "&Name=Blue*Moon.mp3|Tom>s*song.mp3&Size=4000|5000&Freq=44100|22050"
                                            "&Bits=128|64&Speed=3|0&MD5=aa11|bb22"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, "Spam?Ok");
    // The first line gives the state and the address that answered, followed by one tab-separated
    // line per result in the order posted.
    EXPECT_EQ(adminRead("/admin/napster-results?query=" + query),
              "answered 127.0.0.2:8888\n"
              "Blue Moon.mp3\t4000\t44100\t128\t3\taa11\n"
              "Tom's song.mp3\t5000\t22050\t64\t0\tbb22\n");
    // A repeated post (a lost reply) replaces rather than doubles.
    post("/stuff/otherservers/HandleResults.asp",
         resultsBody(session, query, "1", "&Name=Only.mp3&Size=1&Freq=1&Bits=1&Speed=1&MD5=cc"));
    // The second post carries a single result, and both rows of the first must be gone.
    EXPECT_EQ(adminRead("/admin/napster-results?query=" + query), "answered 127.0.0.2:8888\nOnly.mp3\t1\t1\t1\t1\tcc\n");
}

TEST_F(NapsterPages, SearchWithoutResultsIsAccepted) {
    auto [query, ticket] = siteSearch("Term=blue");
    EXPECT_EQ(post("/stuff/otherservers/HandleResults.asp",
                   resultsBody(session, query, "0", "&Name=&Size=&Freq=&Bits=&Speed=&MD5="))
                  .second,
              "Spam?Ok");
    // The query now counts as answered with no rows, which is different from "waiting". The
    // results page relies on this to say "Nothing found".
    EXPECT_EQ(adminRead("/admin/napster-results?query=" + query), "answered 127.0.0.2:8888\n");
    EXPECT_NE(get("/stuff/otherservers/results.asp?QueryID=" + query).second.find("Nothing found"), std::string::npos);
}

TEST_F(NapsterPages, ResultPostsThatAreRefused) {
    auto [query, ticket] = siteSearch("Term=blue");
    // A complete, valid single result, so that rows using it fail only for the id or count they
    // change.
    const std::string one = "&Name=a.mp3&Size=1&Freq=2&Bits=3&Speed=4&MD5=m";
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    // The count of 1001 gets 413 although the lists hold one entry, so the upper limit is checked
    // before the count is compared with the lists. A short list, an unreadable number, a quote in
    // a name or an empty checksum each refuses the whole post.
    const Case cases[] = {
        {"unknown session", resultsBody("nobody", query, "1", one), 403},
        {"unknown query", resultsBody(session, "nosuchquery", "1", one), 404},
        {"count above the lists", resultsBody(session, query, "2", one), 400},
        {"list shorter than the others", resultsBody(session, query, "2", "&Name=a|b&Size=1|2&Freq=1|2&Bits=1|2&Speed=1&MD5=m|n"), 400},
        {"size not a number", resultsBody(session, query, "1", "&Name=a&Size=big&Freq=2&Bits=3&Speed=4&MD5=m"), 400},
        {"quote in a name", resultsBody(session, query, "1", "&Name=a\"b&Size=1&Freq=2&Bits=3&Speed=4&MD5=m"), 400},
        {"empty checksum", resultsBody(session, query, "1", "&Name=a&Size=1&Freq=2&Bits=3&Speed=4&MD5="), 400},
        {"negative count", resultsBody(session, query, "-1", one), 400},
        {"too many", resultsBody(session, query, "1001", one), 413},
        {"missing field", "UserID=" + session + "&QueryID=" + query + "&Num=0", 400},
    };
    for (const auto& c : cases) {
        auto [status, body] = post("/stuff/otherservers/HandleResults.asp", c.body);
        EXPECT_EQ(status, c.status) << c.name;
        // Accepted posts are answered with "Spam?Ok", so an error text must not start the same
        // way.
        EXPECT_NE(body.rfind("Spam", 0), 0u) << c.name;
    }
    // After all these refusals the query is still waiting, with no address and no port recorded.
    // No part of a bad post may be stored.
    EXPECT_EQ(adminRead("/admin/napster-results?query=" + query), "waiting :\n");
}

// The ticket as the client's handler reads it: keyword, "?", length, "?", the scrambled
// bytes; inside, "name"size?md5?extra?.
struct DownloadTicket {
    // All parts stay text, just as they stand in the ticket, so tests compare them without any
    // number conversion.
    std::string name, size, md5, extra;
};
std::optional<DownloadTicket> readDownloadTicket(const std::string& ticket) {
    if (ticket.rfind("DownloadOtherServers", 0) != 0) return std::nullopt;
    const auto first = ticket.find('?');
    const auto second = ticket.find('?', first + 1);
    // Checked before the substr and stoul below, which need both positions to be real.
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    // The length counts the characters of the readable text, not of the number list that follows
    // it, and is compared after unscrambling.
    const std::size_t length = std::stoul(ticket.substr(first + 1, second - first - 1));
    const std::string text = core::Scramble(core::fromDecimalList(ticket.substr(second + 1)), 1);
    if (text.size() != length) return std::nullopt;
    const auto open = text.find('"');
    // Each search starts behind the previous match. The size's "?" is looked for only after the
    // closing quote, so a "?" within the name couldn't be mistaken for it.
    const auto close = text.find('"', open + 1);
    const auto sizeEnd = text.find('?', close);
    const auto md5End = text.find('?', sizeEnd + 1);
    const auto extraEnd = text.find('?', md5End + 1);
    // One check for all five positions is enough, because find accepts any start position and
    // nothing is cut out before this point.
    if (open == std::string::npos || close == std::string::npos || sizeEnd == std::string::npos ||
        md5End == std::string::npos || extraEnd == std::string::npos)
        return std::nullopt;
    return DownloadTicket{text.substr(open + 1, close - open - 1), text.substr(close + 1, sizeEnd - close - 1),
                          text.substr(sizeEnd + 1, md5End - sizeEnd - 1), text.substr(md5End + 1, extraEnd - md5End - 1)};
}

TEST_F(NapsterPages, ResultsPageLinksEachResultToItsDownloadTicket) {
    auto [query, ticket] = siteSearch("Term=blue");
    // Before any post the page exists and says it's waiting; only an unknown query gets 404.
    EXPECT_NE(get("/stuff/otherservers/results.asp?QueryID=" + query).second.find("Waiting"), std::string::npos);
    post("/stuff/otherservers/HandleResults.asp",
         resultsBody(session, query, "2",
                     "&Name=Blue*Moon.mp3|<b>.mp3&Size=4000|5000&Freq=44100|22050&Bits=128|64&Speed=3|0&MD5=aa11|bb22"));
    const std::string page = get("/stuff/otherservers/results.asp?QueryID=" + query).second;
    EXPECT_NE(page.find("DownloadOtherServers.asp?QueryID=" + query + "&amp;N=0\">Blue Moon.mp3</a>"), std::string::npos)
        << page;
    // Two steps change "<b>.mp3": undoing FormSafe gives "&b'.mp3", and escaping for HTML then
    // gives "&amp;b&#39;.mp3". Raw markup in the page would mean the second step was lost.
    EXPECT_NE(page.find("&amp;N=1\">&amp;b&#39;.mp3</a>"), std::string::npos) << "names are escaped: " << page;

    auto r = http().Get(("/stuff/otherservers/DownloadOtherServers.asp?QueryID=" + query + "&N=0").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/x-tolvane-ticket");
    // Unpacks the ticket the way the client does, so the scrambling and the stated length are
    // checked along with the fields.
    const auto read = readDownloadTicket(r->body);
    ASSERT_TRUE(read) << r->body;
    EXPECT_EQ(read->name, "Blue Moon.mp3");
    EXPECT_EQ(read->size, "4000");
    EXPECT_EQ(read->md5, "aa11");
    // The extra field is the server that answered the search, taken from the IP and Port of the
    // results post.
    EXPECT_EQ(read->extra, "127.0.0.2:8888");
    // Rows are numbered from 0, so with two results N=2 is already out of range. A negative,
    // empty, absent or partly numeric N gets 404 as well, not 400.
    for (const char* bad : {"&N=2", "&N=-1", "&N=", "", "&N=1x"})
        EXPECT_EQ(get("/stuff/otherservers/DownloadOtherServers.asp?QueryID=" + query + bad).first, 404) << bad;
    EXPECT_EQ(get("/stuff/otherservers/DownloadOtherServers.asp?QueryID=nosuch&N=0").first, 404);
    EXPECT_EQ(get("/stuff/otherservers/results.asp?QueryID=nosuch").first, 404);
}

TEST_F(NapsterPages, ServerListNamesTheConfiguredServers) {
    EXPECT_EQ(get("/servers.php?version=108&client=napigator").second,
              "127.0.0.2 8888 TolvaneNap 5000 0 0 Tolvane reference server\n");
    admin("/admin/napster-servers", "Servers=127.0.0.3%3A7777%2Cnap.example%3A8888");
    EXPECT_EQ(get("/servers.php?version=108&client=napigator").second,
              "127.0.0.3 7777 TolvaneNap 5000 0 0 Tolvane reference server\n"
              "nap.example 8888 TolvaneNap 5000 0 0 Tolvane reference server\n");
    admin("/admin/napster-servers", "Servers=");
    EXPECT_EQ(get("/servers.php").second, "");
    for (const char* bad : {"Servers=127.0.0.3", "Servers=a:0", "Servers=a:65536", "Servers=a:1,", "Servers=1234567890123456:1",
                            "Servers=a%20b:1"})
        EXPECT_EQ(adminPost("/admin/napster-servers", bad, adminToken_).first, 400) << bad;
}

TEST_F(NapsterPages, AdminPagesNeedTheToken) {
    EXPECT_EQ(adminPost("/admin/napster-account", "Name=a&Password=b", "wrong").first, 403);
    EXPECT_EQ(adminPost("/admin/napster-servers", "Servers=", "").first, 403);
    EXPECT_EQ(adminGet("/admin/napster-sessions", "wrong").first, 403);
    EXPECT_EQ(adminGet("/admin/napster-results?query=x", "").first, 403);
    for (const char* bad : {"Name=a%20b&Password=p", "Name=a&Password=", "Password=p", "Name=a&Password=p%0A"})
        EXPECT_EQ(adminPost("/admin/napster-account", bad, adminToken_).first, 400) << bad;
}

TEST(NapsterRedirector, NamesTheServersInTurn) {
    // Port 0 lets the system choose a free port, which port() reports once open() has succeeded.
    NapsterRedirector redirector(RedirectorConfig{"127.0.0.1", 0, {"127.0.0.2:8888", "127.0.0.3:7777"}});
    std::string error;
    ASSERT_TRUE(redirector.open(error)) << error;
    redirector.start();
    std::vector<std::string> replies;
    // Three connections for two servers show that the turn wraps back to the first.
    for (int i = 0; i < 3; ++i) {
        platform::TcpSocket s;
        ASSERT_TRUE(s.connect("127.0.0.1", static_cast<std::uint16_t>(redirector.port())));
        // Bounds each wait, so a connection that is never closed fails the comparison instead of
        // hanging the test.
        s.setRecvTimeout(5000);
        char buffer[64];
        std::string reply;
        // The reply ends when the connection does, so this reads until recv returns 0 or an error
        // and never assumes that one read brings the whole line.
        for (ssize_t n; (n = s.recv(buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
        replies.push_back(reply);
    }
    EXPECT_EQ(replies, (std::vector<std::string>{"127.0.0.2:8888\n", "127.0.0.3:7777\n", "127.0.0.2:8888\n"}));
}

std::string askRedirector(int port) {
    platform::TcpSocket s;
    // Returns a text that no redirector reply matches, so a failed connection shows up in the
    // caller's comparison.
    if (!s.connect("127.0.0.1", static_cast<std::uint16_t>(port))) return "(no connection)";
    s.setRecvTimeout(5000);
    char buffer[64];
    std::string reply;
    for (ssize_t n; (n = s.recv(buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    return reply;
}

TEST(RedirectorOptions, AddressAndServersAreSwitchesOfTheirOwn) {
    // Every variable resolves to "/h", so the database path always has a home and can't be the
    // cause of an error here.
    auto env = [](const std::string&) { return std::optional<std::string>("/h"); };
    auto d = parseOptions({}, env);
    ASSERT_TRUE(d.options);
    EXPECT_EQ(d.options->redirectorHost, "127.0.0.1");
    EXPECT_EQ(d.options->redirectorPort, 8875);
    EXPECT_FALSE(d.options->redirectorListenGiven);
    EXPECT_EQ(d.options->redirectorServers, std::vector<std::string>{"127.0.0.2:8888"});
    auto given = parseOptions({"--redirector-listen=0.0.0.0:0", "--redirector-servers", "10.0.0.5:8888,n.example:7777"}, env);
    ASSERT_TRUE(given.options) << given.error;
    EXPECT_EQ(given.options->redirectorHost, "0.0.0.0");
    // Port 0 is fine for the listening address, but the server list below refuses it, as those
    // addresses are handed to clients to connect to.
    EXPECT_EQ(given.options->redirectorPort, 0);
    EXPECT_TRUE(given.options->redirectorListenGiven);
    EXPECT_EQ(given.options->redirectorServers, (std::vector<std::string>{"10.0.0.5:8888", "n.example:7777"}));
    // An empty list is accepted and overrides the default server.
    auto none = parseOptions({"--redirector-servers="}, env);
    ASSERT_TRUE(none.options) << none.error;
    EXPECT_TRUE(none.options->redirectorServers.empty());
    // Covers a missing host, ports outside 1 to 65535, an empty entry at the start, middle or end
    // of the list, and a space in a host.
    for (const char* bad : {"8888", "h:0", "h:70000", "a:1,", ",a:1", "a:1,,b:2", "a b:1"})
        EXPECT_FALSE(parseOptions({"--redirector-servers", bad}, env).options) << bad;
    for (const char* bad : {"8875", "h:70000", ":1"})
        EXPECT_FALSE(parseOptions({"--redirector-listen", bad}, env).options) << bad;
}

// Runs the real program, so it also covers the way from the switches to a listening redirector.
TEST(RedirectorBinary, TheServiceRunsARedirectorNamingTheGivenServers) {
    tdv::test::TempDir dir;
    // The listeners named here are all given port 0, so the test can't collide with a service
    // already running on the default ports.
    tdv::test::ChildProcess service({TDV_REFSERVICE_BINARY, "--listen", "127.0.0.1:0", "--db", dir.file("s.db"),
                                     "--probe-listen", "127.0.0.1:0", "--mirror-listen", "127.0.0.1:0",
                                     "--redirector-listen", "127.0.0.1:0", "--redirector-servers",
                                     "127.0.0.2:8888,127.0.0.3:9999"});
    ASSERT_TRUE(service.waitFor("redirector listening on 127.0.0.1:", 1, 30000)) << service.transcript();
    int port = 0;
    // The chosen port is known only from the program's output, so it's read from behind the last
    // colon of the announcement.
    for (const auto& line : tdv::test::lines(service.output()))
        if (line.rfind("redirector listening on ", 0) == 0) port = std::stoi(line.substr(line.rfind(':') + 1));
    ASSERT_GT(port, 0);
    // Each call opens a new connection, so the second one must get the next server in the list.
    EXPECT_EQ(askRedirector(port), "127.0.0.2:8888\n");
    EXPECT_EQ(askRedirector(port), "127.0.0.3:9999\n");
    service.stop();
    // A requested stop has to end the program with exit code 0.
    EXPECT_EQ(service.waitForExit(0), 0) << service.transcript();
}

}  // namespace
}  // namespace tdv::refservice::test
