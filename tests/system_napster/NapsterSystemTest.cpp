// The Napster gateway end to end: the real client, windowed (offscreen) so that it takes
// tickets, and the real reference service on one host of the test's own (a network
// namespace), with a test Napster server, redirector and users there too. A search made on
// the web site runs on the Napster server with the account the service hands out and its
// results show on the site; a result's download link brings the file from its user,
// directly or pushed to the client's push listener; a user that drops late leaves a
// completed download, one that drops earlier an interrupted one with its bytes kept; a full
// server sends the client on to the next server of the list.
#include "napster/FakeNapServer.h"
#include "napster/FakeNapUser.h"
#include "support/ClientAndServiceTest.h"
#include "support/TestFiles.h"
#include "support/TestNetwork.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tdv::test;
using tdv::napster::test::FakeNapServer;
using tdv::napster::test::FakeNapUser;
using tdv::napster::test::FakeRedirector;
namespace fs = std::filesystem;

constexpr int Host = 0;
constexpr int ProbedPort = 7702;  // the one port the probe server offers
// Fast enough for the transfer loops' waits, slow enough that a result stays cached (at
// least one aging period) from the search to the click on its download link.
constexpr const char* TimeScale = "0.1";
// Where the test lives through the gateway's five-minute periods: six seconds each.
constexpr const char* PeriodsTimeScale = "0.02";
constexpr int PeriodRealMs = 6000;
constexpr const char* NapNick = "napuser";
constexpr const char* NapPassword = "nappass";
constexpr const char* MoonPath = "C:\\Music\\Blue Moon.mp3";
constexpr const char* MoonMd5 = "3f2a9c0be17d4e55a8c1f00d9b6e7a21-4194304";
const FakeNapServer::File BlueSuedeShoes{.nick = "otto",
                                         .fileName = "Blue Suede Shoes.mp3",
                                         .md5 = "77e0b1",
                                         .size = 3000000,
                                         .bitrate = 192,
                                         .frequency = 48000,
                                         .linkSpeed = 1};

std::string encoded(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The value of attribute `name` in the tag text; empty when it has none.
std::string attribute(const std::string& tag, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    return unescapeHtml(tag.substr(from, tag.find('"', from) - from));
}

// The address a browser asks for when the page's form is sent: its action, and each field
// with the value the page gives it or the one typed in; boxes that are not ticked send nothing.
std::string submittedForm(const std::string& page, const std::map<std::string, std::string>& typed) {
    const std::size_t form = page.find("<form ");
    if (form == std::string::npos) return {};
    std::string address = attribute(page.substr(form, page.find('>', form) - form), "action") + "?";
    const std::size_t end = page.find("</form>", form);
    for (std::size_t at = page.find("<input ", form); at < end; at = page.find("<input ", at + 1)) {
        const std::string tag = page.substr(at, page.find('>', at) - at);
        const std::string name = attribute(tag, "name");
        if (attribute(tag, "type") == "checkbox" && tag.find(" checked") == std::string::npos) continue;
        const auto given = typed.find(name);
        address += (address.back() == '?' ? "" : "&") + encoded(name) + "=" +
                   encoded(given != typed.end() ? given->second : attribute(tag, "value"));
    }
    return address;
}

// One entry of the results page: its download link and what it says of the file.
struct Listed {
    std::string link, name, size, bits, freq, speed;
    bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Listed& l) {
    return out << l.name << " " << l.size << " bytes " << l.bits << " kbit/s " << l.freq << " Hz speed " << l.speed;
}

// Each "<li><a href=LINK>NAME</a> SIZE bytes, BITS kbit/s, FREQ Hz, speed SPEED</li>".
std::vector<Listed> listedResults(const std::string& page) {
    std::vector<Listed> out;
    for (std::size_t at = page.find("<li><a "); at != std::string::npos; at = page.find("<li><a ", at + 1)) {
        const std::string item = page.substr(at, page.find("</li>", at) - at);
        Listed l;
        l.link = attribute(item, "href");
        const std::size_t nameAt = item.find('>', 4) + 1;
        l.name = unescapeHtml(item.substr(nameAt, item.find("</a>") - nameAt));
        const std::string rest = unescapeHtml(item.substr(item.find("</a>") + 5));
        auto field = [&](const std::string& before, const std::string& after) {
            const std::size_t from = before.empty() ? 0 : rest.find(before) + before.size();
            return rest.substr(from, rest.find(after, from) - from);
        };
        l.size = field("", " bytes");
        l.bits = field(", ", " kbit/s");
        l.freq = field("kbit/s, ", " Hz");
        l.speed = field("speed ", "\n");
        out.push_back(l);
    }
    return out;
}

class NapsterSystem : public ClientAndServiceTest {
protected:
    explicit NapsterSystem(const char* timeScale = TimeScale)
        : ClientAndServiceTest({.keyB = "5B0E93C4D2177A3FE608",
                                .formNotice = "Tolvane Dovrel napster test form",
                                .timeScale = timeScale}),
          net("tdvnap", 1) {}

    void SetUp() override {
        if (!net.ready()) GTEST_SKIP() << "the client's fixed ports need a network namespace: " << net.whyNot();
        root = fs::canonical(dir.path()).string();
        startServiceInside();
        if (HasFatalFailure()) return;
        inside([&] {
            napServer = std::make_unique<FakeNapServer>("127.0.0.2");
            redirector = std::make_unique<FakeRedirector>("127.0.0.4");
        });
        ASSERT_TRUE(napServer && redirector);
        napServer->addAccount(NapNick, NapPassword);
        redirector->setReplies({napServer->redirectorReply()});
        ASSERT_EQ(adminPost("/admin/napster-account", std::string("Name=") + NapNick + "&Password=" + NapPassword), "Ok");
    }

    void TearDown() override {
        if (HasFailure() && client) std::cerr << client->transcript() << "\n";
        client.reset();
        users.clear();
        fullServer.reset();
        napServer.reset();
        redirector.reset();
        ClientAndServiceTest::TearDown();
    }

    // Runs `f` on the host, where the client and the service run.
    template <class F>
    void inside(F f) {
        if (!net.runInside(Host, f)) FAIL() << "cannot join " << net.name(Host);
    }

    std::string serviceAddress() const { return "127.0.0.1:" + std::to_string(port); }

    void startServiceInside() {
        writeFile(dir.file("service.ini"), deploymentText("127.0.0.1:1"));
        service = std::make_unique<ChildProcess>(net.inside(
            Host, {serviceBinary, "--listen", "127.0.0.1:0", "--db", dir.file("service.db"), "--deployment",
                   dir.file("service.ini"), "--add-member", "alice:right-pw", "--probe-listen", "127.0.0.1:0",
                   "--probe-ports", std::to_string(ProbedPort), "--mirror-listen", "127.0.0.1:0"}));
        port = listeningPort(*service);
        ASSERT_NE(port, 0);
        probeHost = reportedAddress(*service, "probe listening on ");
        ASSERT_FALSE(probeHost.empty()) << service->transcript();
    }

    std::vector<std::string> clientArgv(const std::string& argument) const {
        return net.inside(Host, {clientBinary, "--home", home, "--deployment", home + "/client.ini", "--echo-history",
                                 "--time-scale=" + setup().timeScale, argument});
    }

    // The member alice's client, reachable (it passes the port probe), pointed at the
    // redirector and at the service's server list.
    void startClient() {
        home = root + "/alice";
        prepareProgramFolder(home, "alice", "right-pw");
        writeFile(home + "/client.ini",
                  referenceDeploymentText(serviceAddress(), setup().keyB, setup().formNotice,
                                          probeHost) +
                      tdv::test::deploymentText({{"NapsterRedirectorHost", redirector->host()}, {"NapigatorHost", serviceAddress()}}));
        client = std::make_unique<ChildProcess>(clientArgv("none"), clientEnvironment(home + "/env"));
        ASSERT_TRUE(client->waitFor("You are Logged in as alice"));
    }

    // Hands a ticket to the running client as the desktop does: a second instance started
    // with the ticket file's path, which ends once the ticket is taken.
    void handTicket(const std::string& ticket) {
        ASSERT_FALSE(ticket.empty()) << "no ticket from the web site";
        const std::string path = root + "/ticket" + std::to_string(++tickets) + ".tdm";
        writeFile(path, ticket);
        ChildProcess second(clientArgv(path), clientEnvironment(home + "/env"));
        ASSERT_EQ(second.waitForExit(30000), 0) << second.transcript();
        EXPECT_FALSE(fs::exists(path)) << "the ticket file is left behind";
    }

    // A page of the site as a browser on the host gets it; nothing when it did not answer.
    std::optional<httplib::Response> browse(const std::string& address) {
        std::optional<httplib::Response> response;
        inside([&] {
            httplib::Client site("127.0.0.1", port);
            site.set_connection_timeout(5);
            if (auto result = site.Get(address)) response = *result;
        });
        return response;
    }

    std::string adminPost(const std::string& path, const std::string& form) {
        std::string body;
        inside([&] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_connection_timeout(5);
            auto res = cli.Post(path, {{"X-Admin-Token", adminToken()}}, form, "application/x-www-form-urlencoded");
            if (res && res->status == 200) body = res->body;
        });
        return body;
    }
    std::string adminGet(const std::string& path) {
        std::string body;
        inside([&] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_connection_timeout(5);
            auto res = cli.Get(path, {{"X-Admin-Token", adminToken()}});
            if (res && res->status == 200) body = res->body;
        });
        return body;
    }

    // The search form filled in with `term` and sent, the ticket handed to the client; the
    // address of the query's results page (the reply's link to it).
    std::string searchOnWebSite(const std::string& term) {
        auto form = browse("/stuff/otherservers/search.asp");
        if (!form || form->status != 200) {
            ADD_FAILURE() << "no search form";
            return {};
        }
        auto reply = browse(submittedForm(form->body, {{"Term", term}}));
        if (!reply || reply->status != 200 ||
            reply->get_header_value("Content-Type") != "application/x-tolvane-ticket") {
            ADD_FAILURE() << "no search ticket";
            return {};
        }
        const std::string link = reply->get_header_value("Link");
        handTicket(reply->body);
        return link.substr(1, link.find('>') - 1);
    }

    // The results page once the client's results are on it; empty when they did not come.
    std::string answeredPage(const std::string& address) {
        std::string body;
        eventually([&] {
            auto page = browse(address);
            if (!page || page->status != 200 || page->body.find("Waiting for your client") != std::string::npos)
                return false;
            body = page->body;
            return true;
        });
        return body;
    }

    // Searches for `term` and clicks the first result's download link; the ticket is the client's.
    void downloadFirstResult(const std::string& term) {
        const auto listed = listedResults(answeredPage(searchOnWebSite(term)));
        ASSERT_FALSE(listed.empty()) << "no results for " << term;
        auto reply = browse(listed[0].link);
        ASSERT_TRUE(reply && reply->status == 200 &&
                    reply->get_header_value("Content-Type") == "application/x-tolvane-ticket")
            << "no download ticket at " << listed[0].link;
        handTicket(reply->body);
    }

    // A user offering Blue Moon.mp3 with `content`, directly on a port of its own.
    FakeNapUser& directUser(const std::string& content, FakeNapUser::Behaviour behaviour = {}) {
        users.push_back(std::make_unique<FakeNapUser>("lena", MoonPath, content, behaviour));
        std::uint16_t userPort = 0;
        inside([&] { userPort = users.back()->listenDirect("127.0.0.1"); });
        napServer->addFile(users.back()->file(MoonMd5, userPort));
        return *users.back();
    }

    std::string downloaded() const { return home + "/Downloads/Blue Moon.mp3"; }
    std::uintmax_t downloadedSize() const {
        std::error_code ec;
        const auto size = fs::file_size(downloaded(), ec);
        return ec ? 0 : size;
    }

    TestNetwork net;  // declared first, so it goes last: everything below lives on its host
    std::string root, home, probeHost;
    std::unique_ptr<FakeRedirector> redirector;
    std::unique_ptr<FakeNapServer> napServer, fullServer;
    std::vector<std::unique_ptr<FakeNapUser>> users;
    int tickets = 0;
};

TEST_F(NapsterSystem, ASearchFromTheWebSiteRunsOnTheNapsterServerAndItsResultsShowForTheQuery) {
    napServer->addFile({.nick = "lena", .fileName = MoonPath, .md5 = MoonMd5, .size = 4194304, .linkSpeed = 3});
    napServer->addFile(BlueSuedeShoes);
    napServer->addFile({.nick = "otto", .fileName = "D:\\mp3\\Red Rain.mp3", .md5 = "a0c4f2", .size = 2500000});
    startClient();

    const std::string resultsAddress = searchOnWebSite("blue");
    ASSERT_FALSE(resultsAddress.empty());
    const std::string page = answeredPage(resultsAddress);
    ASSERT_FALSE(page.empty()) << "the results page never showed the client's results";

    EXPECT_NE(page.find("Found on 127.0.0.2"), std::string::npos) << page;
    const auto listed = listedResults(page);
    ASSERT_EQ(listed.size(), 2u) << page;
    const std::string query = resultsAddress.substr(resultsAddress.find("QueryID=") + 8);
    const std::string ticketPage = "/stuff/otherservers/DownloadOtherServers.asp?QueryID=" + query + "&N=";
    EXPECT_EQ(listed[0], (Listed{ticketPage + "0", "Blue Moon.mp3", "4194304", "128", "44100", "3"}));
    EXPECT_EQ(listed[1], (Listed{ticketPage + "1", "Blue Suede Shoes.mp3", "3000000", "192", "48000", "1"}));
    EXPECT_EQ(adminGet("/admin/napster-results?query=" + query),
              "answered 127.0.0.2:" + std::to_string(napServer->port()) + "\nBlue Moon.mp3\t4194304\t44100\t128\t3\t" +
                  MoonMd5 + "\nBlue Suede Shoes.mp3\t3000000\t48000\t192\t1\t77e0b1\n");

    // Logged in with the account the service handed out, announcing the push port.
    EXPECT_EQ(napServer->payloadsOf(2), std::vector<std::string>{"napuser nappass 6699 \"v2.0 BETA 5\" 1"});
    EXPECT_EQ(napServer->payloadsOf(200), std::vector<std::string>{"FILENAME CONTAINS \"blue\" MAX_RESULTS 100"});
    const auto sessions = lines(adminGet("/admin/napster-sessions"));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].substr(sessions[0].find(' ')), " napuser open");
}

TEST_F(NapsterSystem, AResultsDownloadLinkBringsTheFileDirectlyFromItsUserByteForByte) {
    const std::string song = mpeg1Layer3Header() + patterned(3 * 1000 * 1000);
    FakeNapUser& lena = directUser(song);
    startClient();
    downloadFirstResult("moon");

    ASSERT_TRUE(client->waitFor("Completed download from Visitor"));
    EXPECT_TRUE(readFile(downloaded()) == song) << "the downloaded bytes differ from the user's file";
    EXPECT_EQ(napServer->payloadsOf(203), std::vector<std::string>{"lena \"C:\\Music\\Blue Moon.mp3\""});
    EXPECT_EQ(lena.requests(), std::vector<std::string>{"napuser \"C:\\Music\\Blue Moon.mp3\" 0"});
}

TEST_F(NapsterSystem, AFileOfAUserThatCannotBeReachedIsPushedToThePushListener) {
    const std::string song = mpeg1Layer3Header() + patterned(3 * 1000 * 1000);
    users.push_back(std::make_unique<FakeNapUser>("lena", MoonPath, song));
    FakeNapUser& lena = *users.back();
    napServer->addAccount("lena", "secret");
    inside([&] { lena.logInTo(*napServer); });
    ASSERT_TRUE(eventually([&] { return lena.loggedIn(); }));
    napServer->addFile(lena.file(MoonMd5, 0));  // port 0: behind a firewall
    startClient();
    downloadFirstResult("moon");

    ASSERT_TRUE(client->waitFor("Completed download from Visitor"));
    EXPECT_TRUE(readFile(downloaded()) == song) << "the pushed bytes differ from the user's file";
    const auto pushes = napServer->pushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].requester, NapNick);
    EXPECT_EQ(pushes[0].payload, "lena \"C:\\Music\\Blue Moon.mp3\"");
    EXPECT_TRUE(pushes[0].forwarded);
    EXPECT_EQ(lena.requests(), std::vector<std::string>{"0"}) << "the offset sent on the pushed connection";
}

struct Drop {
    int percent;           // of the file the user sends before it closes the connection
    const char* ending;    // the history line the download ends with
    const char* notEnding;
};

void PrintTo(const Drop& d, std::ostream* out) { *out << d.percent << "%"; }

class NapsterUserDrop : public NapsterSystem, public ::testing::WithParamInterface<Drop> {
protected:
    NapsterUserDrop() : NapsterSystem(PeriodsTimeScale) {}
};

// A Napster user's connection closing late in the file counts as the end of it; earlier it
// is a lost connection. Either way the bytes received stay on disk, and the download does
// not start again: only a download that failed to start is tried again.
TEST_P(NapsterUserDrop, TheDownloadEndsAsTheShareReceivedSaysAndKeepsTheBytes) {
    const std::string song = mpeg1Layer3Header() + patterned(1000 * 1000 - 4);
    const std::size_t sent = song.size() * static_cast<std::size_t>(GetParam().percent) / 100;
    FakeNapUser& lena = directUser(song, tdv::napster::test::napUser([&](auto& b) { b.stopAt = sent; }));
    startClient();
    downloadFirstResult("moon");

    ASSERT_TRUE(client->waitFor(GetParam().ending));
    ASSERT_TRUE(eventually([&] { return downloadedSize() == sent; }))
        << "kept " << downloadedSize() << " bytes of the " << sent << " sent";
    EXPECT_TRUE(readFile(downloaded()) == song.substr(0, sent)) << "the kept bytes differ from the user's";

    // The aging pass that finds the cache empty ends the Napster session; the retry pass
    // runs on the same period. One period more, and a download waiting for a retry would
    // have searched again and asked the server and the user anew.
    ASSERT_TRUE(eventually([&] { return adminGet("/admin/napster-sessions").find(" finished") != std::string::npos; },
                           4 * PeriodRealMs))
        << "the Napster session was never ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(PeriodRealMs * 3 / 2));
    EXPECT_EQ(napServer->payloadsOf(200).size(), 1u) << "searched again";
    EXPECT_EQ(napServer->payloadsOf(203).size(), 1u) << "asked for the file again";
    EXPECT_EQ(lena.connections(), 1);
    EXPECT_EQ(occurrences(client->output(), GetParam().notEnding), 0) << client->output();
}

INSTANTIATE_TEST_SUITE_P(Percent, NapsterUserDrop,
                         ::testing::Values(Drop{96, "Completed download from Visitor",
                                                "Lost connection while downloading from Visitor"},
                                           Drop{94, "Lost connection while downloading from Visitor",
                                                "Completed download from Visitor"}),
                         [](const auto& info) { return "At" + std::to_string(info.param.percent); });

TEST_F(NapsterSystem, AFullServerSendsTheSearchOnToTheNextServerOfTheList) {
    inside([&] { fullServer = std::make_unique<FakeNapServer>("127.0.0.3"); });
    fullServer->setMode(FakeNapServer::Mode::Full);
    redirector->setReplies({fullServer->redirectorReply()});
    ASSERT_EQ(adminPost("/admin/napster-servers", "Servers=127.0.0.2%3A" + std::to_string(napServer->port())), "Ok");
    napServer->addFile(BlueSuedeShoes);
    startClient();

    const std::string page = answeredPage(searchOnWebSite("suede"));
    ASSERT_FALSE(page.empty()) << "the results page never showed the client's results";
    EXPECT_NE(page.find("Found on 127.0.0.2"), std::string::npos) << page;
    const auto listed = listedResults(page);
    ASSERT_EQ(listed.size(), 1u) << page;
    EXPECT_EQ(listed[0].name, "Blue Suede Shoes.mp3");

    EXPECT_EQ(fullServer->payloadsOf(2).size(), 1u);
    EXPECT_EQ(fullServer->payloadsOf(200).size(), 0u);
    EXPECT_EQ(napServer->acknowledgedLogins(), 1);
    EXPECT_EQ(redirector->asked(), 1) << "the second server comes from the list";
    // The refused session ended with the service before the next one began.
    const auto sessions = lines(adminGet("/admin/napster-sessions"));
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].substr(sessions[0].find(' ')), " napuser finished");
    EXPECT_EQ(sessions[1].substr(sessions[1].find(' ')), " napuser open");
}

}  // namespace

int main(int argc, char** argv) { return tdv::test::clientAndServiceMain(argc, argv); }
