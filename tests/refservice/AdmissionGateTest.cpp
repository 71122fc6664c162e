// The gate that bounds password hashing: a few inside, a few waiting, the rest
// turned away at once, and a place given back by whoever leaves.
#include "ServiceFixture.h"

#include "refservice/AdmissionGate.h"

#include <future>
#include <thread>

namespace tdv::refservice::test {
namespace {

// Returns once exactly n callers are queued. A thread that has been started may not have reached
// the gate yet, so a test has to wait here before it relies on the queue being full.
void waitUntilQueued(const AdmissionGate& gate, std::size_t n) {
    while (gate.waitingNow() != n) std::this_thread::yield();
}

TEST(AdmissionGate, ThoseBeyondThePlacesAndTheQueueAreTurnedAwayAtOnce) {
    // Two places and a queue of one: a and b go in, the next caller waits, the fourth is refused.
    AdmissionGate gate(2, 1);
    auto a = gate.enter();
    auto b = gate.enter();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(gate.inside(), 2u);

    // The pass is a temporary that is turned into a bool, so its place is given back before the
    // result can be read. That leaves b alone inside at the end.
    auto waiter = std::async(std::launch::async, [&] { return static_cast<bool>(gate.enter()); });
    waitUntilQueued(gate, 1);
    EXPECT_FALSE(gate.enter()) << "the queue is full";

    a = AdmissionGate::Pass();  // a leaves: the waiter takes its place
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(gate.waitingNow(), 0u);
    EXPECT_EQ(gate.inside(), 1u) << "the waiter's pass ended with its call";
}

TEST(AdmissionGate, WithoutAQueueAFullGateRefusesAndAMovedPassHoldsOnePlace) {
    AdmissionGate gate(1, 0);
    auto first = gate.enter();
    ASSERT_TRUE(first);
    EXPECT_FALSE(gate.enter());
    AdmissionGate::Pass moved(std::move(first));
    // The moved-from pass is empty and the count stays at 1, so destroying it later can't give the
    // place back a second time.
    EXPECT_FALSE(first);
    EXPECT_EQ(gate.inside(), 1u);
    moved = AdmissionGate::Pass();
    EXPECT_EQ(gate.inside(), 0u);
    EXPECT_TRUE(gate.enter());
}

TEST(AdmissionGate, ManyThreadsNeverExceedThePlaces) {
    // With 16 threads and 3 places at most 13 can wait, well below the queue of 100, so no call to
    // enter may be refused.
    AdmissionGate gate(3, 100);
    std::atomic<int> inside{0}, most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto pass = gate.enter();
                ASSERT_TRUE(pass);
                const int now = ++inside;
                int seen = most.load();
                // Raises the maximum to now. A failed exchange reloads seen, and the loop ends
                // once some thread has recorded a value at least as high.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                // Counted down while the pass is still held. After its release another thread
                // could enter first and the count would show 4 with only 3 inside.
                --inside;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(most.load(), 3);
    EXPECT_EQ(gate.inside(), 0u);
}

class LoginHashing : public ServiceFixture {
protected:
    // Starts the service with one hash at a time and no queue, so a single held pass makes the
    // gate full.
    void SetUp() override {
        ServerConfig config;
        config.limits.concurrentHashes = 1;
        config.limits.waitingHashes = 0;
        startWith(config);
    }
};

TEST_F(LoginHashing, AMemberLoginFindingTheHashGateFullIsRefusedAtOnceAndOthersGoOn) {
    admin("/admin/member", "Id=fay&Password=pw");
    const std::string visitor = login("Visitor", deployment_.GuestPassword);
    {
        auto held = server_->hashGate().enter();  // as a hash in progress would
        ASSERT_TRUE(held);
        auto [status, body] = post("/stuff/tdv/MP3login.asp", loginBody("fay", "pw"));
        EXPECT_EQ(status, 503) << body;
        EXPECT_TRUE(parseBeat(beat(visitor)).ok) << "a heartbeat needs no hash";
        std::string guest;
        login("Visitor", deployment_.GuestPassword, &guest);
        EXPECT_EQ(guest, "Good") << "neither does the guest";
        auto [adminStatus, adminBody] = adminPost("/admin/member", "Id=gus&Password=pw", adminToken_);
        EXPECT_EQ(adminStatus, 400) << "a new member's password is hashed through the same gate";
        EXPECT_NE(adminBody.find("at once"), std::string::npos) << adminBody;
    }
    std::string status;
    login("fay", "pw", &status);
    EXPECT_EQ(status, "Good");
}

class LoginQueue : public ServiceFixture {
protected:
    void SetUp() override {
        ServerConfig config;
        config.limits.concurrentHashes = 1;
        config.limits.waitingHashes = 8;
        config.limits.workers = 2;
        startWith(config);
    }
};

TEST_F(LoginQueue, LoginsBeyondTheWorkersWaitForTheHashWhileHeartbeatsAreAnswered) {
    admin("/admin/member", "Id=fay&Password=pw");
    const std::string visitor = login("Visitor", deployment_.GuestPassword);
    std::vector<std::future<std::pair<int, std::string>>> logins;
    {
        auto held = server_->hashGate().enter();  // as a hash in progress would
        ASSERT_TRUE(held);
        for (int i = 0; i < 5; ++i)
            logins.push_back(std::async(std::launch::async, [this] {
                httplib::Client c("127.0.0.1", server_->port());
                auto r = c.Post("/stuff/tdv/MP3login.asp", loginBody("fay", "pw"), "application/x-www-form-urlencoded");
                return r ? std::make_pair(r->status, r->body) : std::make_pair(-1, std::string());
            }));
        while (server_->hashGate().waitingNow() < 1) std::this_thread::yield();
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(parseBeat(beat(visitor)).ok) << "more logins than workers wait apart";
    }
    for (auto& l : logins) {
        auto [status, body] = l.get();
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body.rfind("Good?", 0), 0u) << body;
    }
}

}  // namespace
}  // namespace tdv::refservice::test
