/*
 * Runs the reference service inside the test process and talks to it over real HTTP, so tests see
 * the status codes and bodies a client would. A start settles the configuration, opens and starts
 * the server, then points the client at the port it got; the request helpers need that to have
 * succeeded. The login and heartbeat helpers build on the plain GET and POST ones, and parseBeat
 * splits a heartbeat reply into fields. The directory and admin token outlast a restart, so a test
 * can drop the server and start another on the same database.
 */
#pragma once
// The reference service on an ephemeral loopback port with a fresh database,
// and the client side of its pages as the real client writes them.
#include "core/Scrambler.h"
#include "platform/Deployment.h"
#include "refservice/Server.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

namespace tdv::refservice::test {

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override { startService(platform::Deployment::defaults()); }
    // The server goes here and not in the destructor because a derived fixture's members are
    // destroyed before those of this class. A clock held there and handed over in the
    // configuration would otherwise be gone while the server still ran.
    void TearDown() override { server_.reset(); }

    void startService(const platform::Deployment& d) {
        ServerConfig config;
        config.deployment = d;
        startWith(config);
    }
    // The configuration is taken by value, so the fields overwritten here stay unchanged in the
    // caller's copy. A failed open returns from this method only, before the server is started and
    // a client is made for it.
    void startWith(ServerConfig config) {
        deployment_ = config.deployment;
        // A token given in the configuration is remembered and an empty one is filled from memory,
        // so admin() keeps working after a restart with a default configuration.
        if (config.adminToken.empty()) config.adminToken = adminToken_;
        adminToken_ = config.adminToken;
        platform::setDeployment(config.deployment);
        // The file name is the same at each start, so a second start in one test finds what the
        // first one stored.
        config.dbPath = dir_.file("service.db");
        config.listenHost = "127.0.0.1";
        config.listenPort = 0;
        server_ = std::make_unique<Server>(config);
        std::string error;
        ASSERT_TRUE(server_->open(error)) << error;
        server_->start();
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        client_->set_url_encode(false);  // targets go out as the client writes them
    }

    httplib::Client& http() { return *client_; }

    // Status and body of a form POST as the client sends it.
    std::pair<int, std::string> post(const std::string& path, const std::string& body) {
        auto r = client_->Post(path.c_str(), body, "application/x-www-form-urlencoded");
        // A status of -1 means that no reply came; it equals no HTTP status, so comparisons fail
        // cleanly instead of reading an empty result.
        if (!r) return {-1, {}};
        return {r->status, r->body};
    }
    std::pair<int, std::string> get(const std::string& target) {
        auto r = client_->Get(target.c_str());
        if (!r) return {-1, {}};
        return {r->status, r->body};
    }

    // The token is a parameter so that a test can send a wrong one; admin() and adminRead() send
    // the fixture's own and expect 200.
    std::pair<int, std::string> adminPost(const std::string& path, const std::string& body,
                                          const std::string& token) {
        httplib::Headers headers{{"X-Admin-Token", token}};
        auto r = client_->Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
        if (!r) return {-1, {}};
        return {r->status, r->body};
    }
    std::pair<int, std::string> adminGet(const std::string& target, const std::string& token) {
        httplib::Headers headers{{"X-Admin-Token", token}};
        auto r = client_->Get(target.c_str(), headers);
        if (!r) return {-1, {}};
        return {r->status, r->body};
    }
    std::string admin(const std::string& path, const std::string& body) {
        auto [status, text] = adminPost(path, body, adminToken_);
        EXPECT_EQ(status, 200) << path << ": " << text;
        return text;
    }
    std::string adminRead(const std::string& target) {
        auto [status, text] = adminGet(target, adminToken_);
        EXPECT_EQ(status, 200) << target << ": " << text;
        return text;
    }

    static std::string loginBody(const std::string& id, const std::string& password, const std::string& ip = "10.0.0.7",
                                 const std::string& port = "6699") {
        // The values go in as they are, without URL escaping, so an "&" in a password would start
        // a new field.
        return "IP=" + ip + "&Port=" + port + "&Speed=56k&TolvID=" + id + "&TolvPW=" + password +
               "&AcceptChat=1&behindFW=0&Version=1.65a";
    }

    // The session user id of a login; `status` gets the text before the "?".
    std::string login(const std::string& id, const std::string& password, std::string* status = nullptr) {
        return loginWith(id, password, "10.0.0.7", "6699", status);
    }
    // A login that announces the listener at ip:port, as relay requests must name it again.
    std::string loginWith(const std::string& id, const std::string& password, const std::string& ip,
                          const std::string& port, std::string* status = nullptr) {
        auto [code, body] = post("/stuff/tdv/MP3login.asp", loginBody(id, password, ip, port));
        EXPECT_EQ(code, 200) << body;
        auto q = body.find('?');
        EXPECT_NE(q, std::string::npos) << body;
        // EXPECT_NE records the failure but doesn't leave the function, so this return keeps
        // substr from working with npos. For a body of "OK?42" the status is "OK" and the id is
        // "42".
        if (q == std::string::npos) return {};
        if (status) *status = body.substr(0, q);
        return body.substr(q + 1);
    }

    std::string beat(const std::string& sessionId) {
        auto [code, body] = get("/stuff/tdv/MP3heartbeat.asp?UserID=" + sessionId);
        // A heartbeat for an expired session is also answered with 200, the refusal being the body
        // "Bad!". Requests refused with a 4xx need get() instead.
        EXPECT_EQ(code, 200);
        return body;
    }

    platform::Deployment deployment_;
    std::string adminToken_ = "fixture-admin-token";
    // Declared before the server and so destroyed after it: the directory has to exist for as long
    // as the database in it is open.
    tdv::test::TempDir dir_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<httplib::Client> client_;
};

// A heartbeat reply read the way the client reads it.
struct Beat {
    // Set only when the whole reply was consumed. On a malformed reply the fields read before the
    // fault keep their values, so check this first.
    bool ok = false;
    std::string version, forced, minVersion, reconnect, chat, chatList, count;
    std::vector<std::string> records;  // unscrambled transfer descriptions
};

inline Beat parseBeat(const std::string& reply) {
    Beat b;
    auto q = reply.find('?');
    if (q == std::string::npos || q + 2 > reply.size()) return b;
    std::size_t pos = q + 2;
    // A field counts only if a "?" closes it; without one, pos and the field stay as they were.
    auto cut = [&](std::string& field) {
        auto end = reply.find('?', pos);
        if (end == std::string::npos) return false;
        field = reply.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    if (!cut(b.version) || !cut(b.forced) || !cut(b.minVersion) || !cut(b.reconnect) || !cut(b.chat)) return b;
    // The chat list is in the reply only when the chat field is "Yes"; reading it in other cases
    // would take the count for the list and shift the rest.
    if (b.chat == "Yes" && !cut(b.chatList)) return b;
    if (!cut(b.count)) return b;
    const int count = std::stoi(b.count);
    for (int i = 0; i < count; ++i) {
        auto mark = reply.find('?', pos);
        if (mark == std::string::npos) return b;
        // A record is a number count, a "?", and that many decimal numbers, each followed by a
        // comma, the last one too. "3?65,66,67," gives n = 3 and the list "65,66,67".
        const int n = std::stoi(reply.substr(pos, mark - pos));
        pos = mark + 1;
        std::string list;
        for (int v = 0; v < n; ++v) {
            auto comma = reply.find(',', pos);
            if (comma == std::string::npos) return b;
            list += (v ? "," : "") + reply.substr(pos, comma - pos);
            pos = comma + 1;
        }
        std::string bytes = core::fromDecimalList(list);
        // The decoded length must match the announced count. A record of 0 numbers is exempt and
        // goes on as an empty string.
        if (static_cast<int>(bytes.size()) != n && n != 0) return b;
        b.records.push_back(core::Scramble(n ? bytes : std::string(), 1));
    }
    // Text left over after the last record makes the reply invalid, even though the fields and
    // records were read.
    b.ok = pos == reply.size();
    return b;
}

}  // namespace tdv::refservice::test
