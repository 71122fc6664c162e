// The client binary logs in to the reference service binary, beats, obeys the
// service's orders and outlives an outage of the service.
#include "support/ClientAndServiceTest.h"

#include <gtest/gtest.h>

#include "platform/Socket.h"

#include <sys/socket.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <mutex>
#include <vector>
#include <filesystem>
#include <thread>

namespace {

using namespace tdv::test;

// Stands where the service was: accepts each connection, notes its request line and
// closes it unanswered, so every request fails as it would against a broken service.
class RefusingPort {
public:
    explicit RefusingPort(int port) {
        // The stopped service's connections linger in TIME-WAIT; they were made with
        // SO_REUSEPORT (the HTTP library's choice), so only a socket with it may bind.
        const int on = 1;
        EXPECT_TRUE(listener_.create());
        ::setsockopt(listener_.fd(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        EXPECT_TRUE(listener_.bind("127.0.0.1", static_cast<std::uint16_t>(port)) && listener_.listen(16))
            << "port " << port << ": " << std::strerror(errno);
        thread_ = std::thread([this] {
            for (;;) {
                tdv::platform::TcpSocket c = listener_.accept();
                if (!c.valid() || stop_) return;
                c.setRecvTimeout(2000);
                char buffer[256];
                const ssize_t n = c.recv(buffer, sizeof buffer);
                std::lock_guard<std::mutex> g(mutex_);
                if (n > 0) lines_.emplace_back(buffer, buffer + n);
            }
        });
    }
    ~RefusingPort() {
        stop_ = true;
        listener_.shutdown();
        thread_.join();
        listener_.close();
    }
    int count(const std::string& start) {
        std::lock_guard<std::mutex> g(mutex_);
        int n = 0;
        for (const auto& l : lines_) n += l.rfind(start, 0) == 0;
        return n;
    }
    bool requested(const std::string& start) { return count(start) > 0; }

private:
    tdv::platform::TcpSocket listener_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

class ServiceSystem : public ClientAndServiceTest {
protected:
    // A time scale at which ten-minute heartbeat periods pass in about a second.
    ServiceSystem()
        : ClientAndServiceTest({.keyB = "C4187D2E9B60F35AA1D7",
                                .formNotice = "Tolvane Dovrel system test form",
                                .timeScale = "0.002"}) {}

    void SetUp() override { startService(); }

    void startClientWith(const std::string& password) {
        const std::string home = dir.file("home");
        std::filesystem::create_directories(home);
        writeFile(home + "/tdvInit.txt", initFileText({.connType = "DSL",
                                                       .downloads = home + "/Downloads",
                                                       .shared = home + "/Shared",
                                                       .memberId = "alice",
                                                       .password = password,
                                                       .keyB = setup().keyB}));
        startClient(home);
    }

    std::vector<std::string> requestsFor(const std::string& page) {
        return lines(admin().get("/admin/requests?page=" + page).value_or(""));
    }
    std::vector<std::string> sessions() { return lines(admin().get("/admin/sessions").value_or("")); }
};

TEST_F(ServiceSystem, LogsInBeatsObeysReconnectAndSurvivesRestart) {
    const std::string loggedIn = "You are Logged in as alice";
    startClientWith("right-pw");
    ASSERT_TRUE(client->waitFor(loggedIn));
    ASSERT_TRUE(client->waitFor("You are Sharing 0 Files"));
    ASSERT_TRUE(eventually([&] { return requestsFor("/stuff/tdv/MP3heartbeat.asp").size() >= 2; }));
    auto first = sessions();
    ASSERT_EQ(first.size(), 1u);
    std::string firstId = first[0].substr(6, first[0].rfind(' ') - 6);
    EXPECT_EQ(first[0], "alice " + firstId + " in");
    for (const auto& beat : requestsFor("/stuff/tdv/MP3heartbeat.asp"))
        EXPECT_NE(beat.find(" alice UserID=" + firstId), std::string::npos) << beat;

    // A reconnect order: the client logs out (the logout the exit path also sends), waits, logs in again.
    ASSERT_TRUE(admin().post("/admin/reconnect", "Member=alice&Minutes=1"));
    ASSERT_TRUE(client->waitFor(loggedIn, 2));
    ASSERT_TRUE(eventually([&] { return sessions().size() == 2; }));
    auto after = sessions();
    EXPECT_EQ(after[0], "alice " + firstId + " out");
    EXPECT_EQ(after[1].substr(0, 6), "alice ");
    EXPECT_EQ(after[1].substr(after[1].size() - 3), " in");
    auto logouts = requestsFor("/stuff/tdv/MP3logout.asp");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_NE(logouts[0].find("UserID=" + firstId), std::string::npos);

    // The service goes away until the client has given the session up (two failed beats,
    // then a reconnect that asks for a new session), then comes back on the same port with
    // the same store. Requests made while the port was closed never reach the stand-in,
    // so the sign looked for is the new session's first request.
    int samePort = port;
    service.reset();
    {
        RefusingPort outage(samePort);
        ASSERT_TRUE(eventually([&] { return outage.requested("POST /stuff/GetOptimalServer.asp"); }))
            << "the client never gave the session up";
    }
    startService("127.0.0.1:" + std::to_string(samePort));
    ASSERT_EQ(port, samePort);
    ASSERT_TRUE(client->waitFor(loggedIn, 3));
    ASSERT_TRUE(eventually([&] { return requestsFor("/stuff/tdv/MP3heartbeat.asp").size() >= 1; }));
    EXPECT_GE(requestsFor("/stuff/tdv/MP3login.asp").size(), 1u);
    EXPECT_EQ(occurrences(client->output(), "Couldn't verify"), 0);
}

TEST_F(ServiceSystem, SigtermEndsTheClientAsExitDoesWithALogout) {
    startClientWith("right-pw");
    ASSERT_TRUE(client->waitFor("You are Sharing 0 Files"));
    ASSERT_EQ(sessions().size(), 1u);
    client->signal(SIGTERM);
    const auto status = client->waitForExit(30000);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the client";
    EXPECT_EQ(*status, 0);
    auto s = sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].substr(s[0].size() - 4), " out");
}

// The session id travels in every ticket; another machine that holds it can neither end
// the session nor take its heartbeat replies, and the client beats on undisturbed.
TEST_F(ServiceSystem, ASessionIdUsedFromAnotherAddressLeavesTheSessionAlone) {
    startClientWith("right-pw");
    ASSERT_TRUE(client->waitFor("You are Sharing 0 Files"));
    auto before = sessions();
    ASSERT_EQ(before.size(), 1u);
    const std::string id = before[0].substr(6, before[0].rfind(' ') - 6);
    // A GET from 127.0.0.2, which is not where the client logged in from: its status line.
    auto fromElsewhere = [&](const std::string& target) {
        tdv::platform::TcpSocket s;
        std::string reply;
        if (!s.create() || !s.bind("127.0.0.2", 0) || !s.connect("127.0.0.1", static_cast<std::uint16_t>(port)) ||
            !s.sendAll("GET " + target + " HTTP/1.0\r\nHost: service\r\n\r\n"))
            return reply;
        char buffer[512];
        ssize_t n = 0;
        while (s.readableWithin(10000) && (n = s.recv(buffer, sizeof buffer)) > 0)
            reply.append(buffer, static_cast<std::size_t>(n));
        return reply.substr(0, reply.find("\r\n"));
    };
    EXPECT_EQ(fromElsewhere("/stuff/tdv/MP3logout.asp?UserID=" + id), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(fromElsewhere("/stuff/tdv/MP3heartbeat.asp?UserID=" + id), "HTTP/1.1 403 Forbidden");
    const std::size_t beats = requestsFor("/stuff/tdv/MP3heartbeat.asp").size();
    ASSERT_TRUE(eventually([&] { return requestsFor("/stuff/tdv/MP3heartbeat.asp").size() >= beats + 3; }));
    EXPECT_EQ(sessions(), before) << "the session goes on";
    EXPECT_EQ(occurrences(client->output(), "You are Logged in as"), 1) << client->output();
}

TEST_F(ServiceSystem, WrongPasswordGoesOnAsVisitor) {
    startClientWith("wrong-pw");
    ASSERT_TRUE(client->waitFor("Couldn't verify your TolvID and Password. Using 'Visitor' instead.\n"));
    EXPECT_EQ(occurrences(client->output(), "You are Logged in as"), 0);
    ASSERT_TRUE(eventually([&] { return requestsFor("/stuff/tdv/MP3heartbeat.asp").size() >= 1; }));
    auto s = sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].substr(0, 8), "Visitor ");
    auto logins = requestsFor("/stuff/tdv/MP3login.asp");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].find("&TolvID=alice&TolvPW="), std::string::npos) << logins[0];
}

}  // namespace

int main(int argc, char** argv) { return tdv::test::clientAndServiceMain(argc, argv); }
