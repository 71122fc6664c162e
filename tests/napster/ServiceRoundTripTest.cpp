// A search from the reference service's web site to a Napster server and back: the site's
// ticket, the client's search with an account the service handed out, and the results on
// the service's pages, each with a download ticket for a result the client has cached.
#include "FakeNapServer.h"
#include "core/Scrambler.h"
#include "core/SessionValues.h"
#include "napster/Napster.h"
#include "refservice/NapsterRedirector.h"
#include "refservice/Server.h"
#include "support/ManualClock.h"
#include "support/ScopedDeployment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace tdv::napster::test {
namespace {

class ServiceRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        refservice::ServerConfig config;
        config.dbPath = dir.file("service.db");
        config.adminToken = AdminToken;
        config.listenPort = 0;
        service = std::make_unique<refservice::Server>(config);
        std::string error;
        ASSERT_TRUE(service->open(error)) << error;
        service->start();
        redirector = std::make_unique<refservice::NapsterRedirector>(refservice::RedirectorConfig{
            "127.0.0.1", 0, {napServer.address() + ":" + std::to_string(napServer.port())}});
        ASSERT_TRUE(redirector->open(error)) << error;
        redirector->start();
        deployment.change([&](platform::Deployment& d) {
            d.DefaultServiceHost = service->listenAddress();
            d.NapsterRedirectorHost = redirector->listenAddress();
            d.NapigatorHost = service->listenAddress();
        });
        web = std::make_unique<httplib::Client>("127.0.0.1", service->port());

        napServer.addAccount("napuser", "nappass");
        napServer.addFile(file("lena", "C:\\Music\\Blue Moon.mp3", "3f2a9c", 3, 4194304));
        napServer.addFile(file("otto", "Blue Suede Shoes.mp3", "77e0b1", 1, 3000000));
        adminPost("/admin/napster-account", "Name=napuser&Password=nappass");

        auto login = web->Post("/stuff/tdv/MP3login.asp",
                               "IP=10.0.0.7&Port=6699&Speed=56k&TolvID=Visitor&TolvPW=" +
                                   platform::deployment()->GuestPassword + "&AcceptChat=1&behindFW=0&Version=1.65a",
                               "application/x-www-form-urlencoded");
        ASSERT_TRUE(login && login->status == 200);
        sessionId = login->body.substr(login->body.find('?') + 1);
        values.setServiceHost(service->listenAddress());
        values.setSessionUserId(sessionId);
        values.setListener({"10.0.0.7", "6699", false});
        values.setLoggedOut(false);
    }
    void TearDown() override {
        napster.reset();
        redirector.reset();
        service.reset();
    }

    static FakeNapServer::File file(const std::string& nick, const std::string& name, const std::string& md5,
                                    int speed, int size) {
        FakeNapServer::File f;
        f.nick = nick;
        f.fileName = name;
        f.md5 = md5;
        f.linkSpeed = speed;
        f.size = size;
        return f;
    }
    std::string adminPost(const std::string& path, const std::string& form) {
        auto r = web->Post(path, {{"X-Admin-Token", AdminToken}}, form,
                           "application/x-www-form-urlencoded");
        EXPECT_TRUE(r && r->status == 200);
        return r ? r->body : std::string();
    }
    std::string adminGet(const std::string& target) {
        auto r = web->Get(target, {{"X-Admin-Token", AdminToken}});
        EXPECT_TRUE(r && r->status == 200);
        return r ? r->body : std::string();
    }

    const std::string AdminToken = "round-trip-admin-token";
    // Members are destroyed in reverse order: the folder with the database outlives the service,
    // and the clock and session values outlive the client built on them.
    tdv::test::TempDir dir;
    tdv::test::ScopedDeployment deployment;
    tdv::test::ManualClock clock;
    core::SessionValues values;
    FakeNapServer napServer{"127.0.0.2"};
    std::unique_ptr<refservice::Server> service;
    std::unique_ptr<refservice::NapsterRedirector> redirector;
    std::unique_ptr<httplib::Client> web;
    std::string sessionId;
    std::unique_ptr<Napster> napster;
};

TEST_F(ServiceRoundTrip, SiteSearchTicketResultsArriveAtTheServiceAndLinkToCachedResults) {
    auto site = web->Get("/stuff/otherservers/SearchOtherServers.asp?Term=blue&Max=20");
    ASSERT_TRUE(site && site->status == 200);
    const std::string queryId = site->get_header_value("X-Query-Id");

    napster = std::make_unique<Napster>(NapsterCollaborators{clock, values});
    ASSERT_TRUE(napster->startServiceSearch(site->body));
    ASSERT_TRUE(napster->waitForSearches(30000));

    EXPECT_EQ(napServer.payloadsOf(2), std::vector<std::string>{"napuser nappass 6699 \"v2.0 BETA 5\" 1"});
    EXPECT_EQ(napServer.payloadsOf(200), std::vector<std::string>{"FILENAME CONTAINS \"blue\" MAX_RESULTS 20"});
    EXPECT_EQ(adminGet("/admin/napster-sessions"), sessionId + " napuser open\n");
    EXPECT_EQ(adminGet("/admin/napster-results?query=" + queryId),
              "answered 127.0.0.2:" + std::to_string(napServer.port()) +
                  "\nBlue Moon.mp3\t4194304\t44100\t128\t3\t3f2a9c\n"
                  "Blue Suede Shoes.mp3\t3000000\t44100\t128\t1\t77e0b1\n");

    auto page = web->Get("/stuff/otherservers/results.asp?QueryID=" + queryId);
    ASSERT_TRUE(page && page->status == 200);
    EXPECT_NE(page->body.find(">Blue Moon.mp3</a>"), std::string::npos);
    auto link = web->Get("/stuff/otherservers/DownloadOtherServers.asp?QueryID=" + queryId + "&N=0");
    ASSERT_TRUE(link && link->status == 200);
    const std::string& ticket = link->body;
    const auto lengthEnd = ticket.find('?', ticket.find('?') + 1);
    const std::string inside = core::Scramble(core::fromDecimalList(ticket.substr(lengthEnd + 1)), 1);
    EXPECT_EQ(inside, "\"Blue Moon.mp3\"4194304?3f2a9c?127.0.0.2:" + std::to_string(napServer.port()) + "?");

    // The checksum the ticket carries finds the cached result a download needs.
    platform::LockGuard hold(napster->napsterLock());
    const auto cached = napster->takeCachedResult({"3f2a9c", 4194304, "Blue Moon.mp3"});
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->nick, "lena");
    EXPECT_EQ(cached->fileName, "C:\\Music\\Blue Moon.mp3");
}

// The redirector names a server that is full, so the client must go on to the list it gets from
// the service. That list holds napServer, where the search then succeeds.
TEST_F(ServiceRoundTrip, ListedServerIsUsedAfterTheRedirectorsServerIsFull) {
    FakeNapServer full("127.0.0.3");
    full.setMode(FakeNapServer::Mode::Full);
    refservice::NapsterRedirector fullRedirector(
        refservice::RedirectorConfig{"127.0.0.1", 0, {full.address() + ":" + std::to_string(full.port())}});
    std::string error;
    ASSERT_TRUE(fullRedirector.open(error)) << error;
    fullRedirector.start();
    // Replaces the redirector set up by the fixture. The client is created further down, so it
    // meets the full server first.
    deployment.change([&](platform::Deployment& d) { d.NapsterRedirectorHost = fullRedirector.listenAddress(); });
    // The %3A is the colon between address and port, encoded for the form.
    adminPost("/admin/napster-servers", "Servers=127.0.0.2%3A" + std::to_string(napServer.port()));

    auto site = web->Get("/stuff/otherservers/SearchOtherServers.asp?Term=suede");
    ASSERT_TRUE(site && site->status == 200);
    napster = std::make_unique<Napster>(NapsterCollaborators{clock, values});
    ASSERT_TRUE(napster->startServiceSearch(site->body));
    ASSERT_TRUE(napster->waitForSearches(30000));

    EXPECT_EQ(full.payloadsOf(2).size(), 1u);
    EXPECT_EQ(napServer.acknowledgedLogins(), 1);
    // The refused login also used a session of the account. It has to be finished before the
    // second attempt, which leaves one finished line and one open line.
    EXPECT_EQ(adminGet("/admin/napster-sessions"), sessionId + " napuser finished\n" + sessionId + " napuser open\n");
    EXPECT_NE(adminGet("/admin/napster-results?query=" + site->get_header_value("X-Query-Id")).find("Blue Suede Shoes.mp3"),
              std::string::npos);
}

}  // namespace
}  // namespace tdv::napster::test
