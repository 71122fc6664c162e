#include "refservice/HashProcesses.h"
#include "refservice/HashWire.h"
#include "refservice/Passwords.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <future>
#include <thread>
#include <vector>

namespace tdv::refservice::test {
namespace {

// Stored by the service before its hashes moved to hasher processes (libsodium's
// crypto_pwhash_str, Argon2id at its interactive limits), for "old member's pw".
constexpr const char* EarlierStoredHash =
    "$argon2id$v=19$m=65536,t=2,p=1$uAPZhY5v72IIOEFoHTYkIA$MKcaW/dS0RxNEHOjUB2haKKg+R3pCbAAZymBQqUHSYs";

class Hashers : public ::testing::Test {
protected:
    HashProcesses& started(std::size_t count) {
        hashers_ = std::make_unique<HashProcesses>(TDV_HASHER_BINARY, count);
        std::string error;
        started_ = hashers_->start(error);
        EXPECT_TRUE(started_) << error;
        return *hashers_;
    }
    std::unique_ptr<HashProcesses> hashers_;
    bool started_ = false;
};

TEST_F(Hashers, AHashStoredBeforeVerifiesAndAWrongPasswordDoesNot) {
    HashProcesses& hashers = started(1);
    ASSERT_TRUE(started_);
    EXPECT_EQ(hashers.verify(EarlierStoredHash, "old member's pw"), std::optional<bool>(true));
    EXPECT_EQ(hashers.verify(EarlierStoredHash, "old member's pW"), std::optional<bool>(false));
    EXPECT_EQ(hashers.verify(EarlierStoredHash, ""), std::optional<bool>(false));
    EXPECT_EQ(hashers.verify("not a hash", "old member's pw"), std::optional<bool>(false));
}

TEST_F(Hashers, ANewHashHasTheStoredFormAndVerifiesWithoutTheHashers) {
    HashProcesses& hashers = started(1);
    ASSERT_TRUE(started_);
    const auto hash = hashers.hash("new member's pw");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0), 0u) << *hash;
    EXPECT_TRUE(verifyPassword(*hash, "new member's pw"));
    EXPECT_FALSE(verifyPassword(*hash, "new member's pv"));
    EXPECT_NE(hashers.hash("new member's pw"), hash) << "every hash has a salt of its own";
}

TEST_F(Hashers, MoreCallersThanHashersAreEachGivenTheirOwnAnswer) {
    HashProcesses& hashers = started(2);
    ASSERT_TRUE(started_);
    std::vector<std::future<bool>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [&hashers, i] {
            const bool right = i % 2 == 0;
            return hashers.verify(EarlierStoredHash, right ? "old member's pw" : "someone else's") ==
                   std::optional<bool>(right);
        }));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(calls[static_cast<std::size_t>(i)].get()) << "caller " << i;
    EXPECT_EQ(hashers.processIds().size(), 2u);
}

TEST_F(Hashers, AHasherThatDiedFailsOneCallAndIsReplaced) {
    HashProcesses& hashers = started(1);
    ASSERT_TRUE(started_);
    const auto before = hashers.processIds();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(::kill(before[0], SIGKILL), 0);
    EXPECT_EQ(hashers.verify(EarlierStoredHash, "old member's pw"), std::nullopt)
        << "no answer is not a wrong password";
    const auto after = hashers.processIds();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(hashers.verify(EarlierStoredHash, "old member's pw"), std::optional<bool>(true));
}

TEST(HashProcesses, AMissingHasherProgramIsAnErrorAtStart) {
    HashProcesses hashers("/nonexistent/tolvane-refservice-hasher", 2);
    std::string error;
    EXPECT_FALSE(hashers.start(error));
    EXPECT_NE(error.find("/nonexistent/tolvane-refservice-hasher"), std::string::npos) << error;
}

TEST(HashWire, RequestHeadersBeyondTheBoundsAreRefused) {
    auto header = [](char job, std::uint32_t passwordBytes, std::uint32_t hashBytes) {
        std::array<unsigned char, HashRequestHeaderBytes> h{};
        h[0] = static_cast<unsigned char>(job);
        for (int i = 0; i < 4; ++i) {
            h[1 + i] = static_cast<unsigned char>(passwordBytes >> (24 - 8 * i));
            h[5 + i] = static_cast<unsigned char>(hashBytes >> (24 - 8 * i));
        }
        return h;
    };
    struct Case {
        const char* what;
        char job;
        std::uint32_t passwordBytes, hashBytes;
        bool accepted;
    } const cases[] = {
        {"a verify", 'V', 12, 97, true},
        {"a new hash", 'H', 12, 0, true},
        {"the longest password", 'V', MaxHashedPasswordBytes, MaxEncodedHashBytes, true},
        {"an empty password", 'H', 0, 0, true},
        {"an unknown job", 'X', 12, 0, false},
        {"a password past the bound", 'H', MaxHashedPasswordBytes + 1, 0, false},
        {"a length with the top bit set", 'V', 0x80000000u, 10, false},
        {"a stored hash past the bound", 'V', 12, MaxEncodedHashBytes + 1, false},
        {"a stored hash sent with a new hash", 'H', 12, 5, false},
    };
    for (const Case& c : cases) {
        const auto h = header(c.job, c.passwordBytes, c.hashBytes);
        unsigned char raw[HashRequestHeaderBytes];
        std::copy(h.begin(), h.end(), raw);
        const auto decoded = decodeHashRequestHeader(raw);
        EXPECT_EQ(decoded.has_value(), c.accepted) << c.what;
        if (decoded) {
            EXPECT_EQ(decoded->passwordBytes, c.passwordBytes) << c.what;
            EXPECT_EQ(decoded->storedHashBytes, c.hashBytes) << c.what;
        }
    }
}

TEST(HashWire, ARequestReadsBackAsItWasWrittenAndOneTooLongIsNotWritten) {
    const auto message = encodeHashRequest({HashJob::Verify, "pw", EarlierStoredHash});
    ASSERT_TRUE(message);
    unsigned char raw[HashRequestHeaderBytes];
    std::copy(message->begin(), message->begin() + HashRequestHeaderBytes, raw);
    const auto h = decodeHashRequestHeader(raw);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->job, HashJob::Verify);
    EXPECT_EQ(message->substr(HashRequestHeaderBytes, h->passwordBytes), "pw");
    EXPECT_EQ(message->substr(HashRequestHeaderBytes + h->passwordBytes), EarlierStoredHash);
    EXPECT_FALSE(encodeHashRequest({HashJob::NewHash, std::string(MaxHashedPasswordBytes + 1, 'p'), {}}));
    EXPECT_FALSE(encodeHashRequest({HashJob::Verify, "pw", std::string(MaxEncodedHashBytes + 1, 'h')}));
}

TEST(HashWire, TheHasherClosesItsChannelOnAMalformedRequest) {
    platform::ChildProcess hasher;
    std::string error;
    ASSERT_TRUE(hasher.start(TDV_HASHER_BINARY, {}, error)) << error;
    platform::ScaledClock realTime(1.0);
    ASSERT_TRUE(hasher.channel().setRecvTimeout(HasherAnswerMs, realTime));
    ASSERT_TRUE(hasher.channel().sendAll(std::string("X\0\0\0\2\0\0\0\0pw", 11)));
    char reply;
    const ssize_t n = hasher.channel().recv(&reply, 1);
    // Closed without an answer: an end, or a reset for the request bytes it left unread; not a time-out.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << std::strerror(errno);
}

// The login lane with two hashers and a burst of logins several times that.
class LoginBurst : public ServiceFixture {
protected:
    void SetUp() override {
        ServerConfig config;
        config.limits.concurrentHashes = 2;
        config.limits.waitingHashes = 16;
        startWith(config);
    }
};

TEST_F(LoginBurst, EveryLoginInTheQueueIsAnsweredAndAWrongPasswordStillFails) {
    admin("/admin/member", "Id=fay&Password=pw");
    std::vector<std::future<std::pair<int, std::string>>> logins;
    for (int i = 0; i < 12; ++i)
        logins.push_back(std::async(std::launch::async, [this, i] {
            httplib::Client c("127.0.0.1", server_->port());
            auto r = c.Post("/stuff/tdv/MP3login.asp", loginBody("fay", i == 5 ? "wrong" : "pw"),
                            "application/x-www-form-urlencoded");
            return r ? std::make_pair(r->status, r->body) : std::make_pair(-1, std::string());
        }));
    for (int i = 0; i < 12; ++i) {
        auto [status, body] = logins[static_cast<std::size_t>(i)].get();
        EXPECT_EQ(status, 200) << "login " << i;
        EXPECT_EQ(body.rfind(i == 5 ? "Bad!?" : "Good?", 0), 0u) << "login " << i << ": " << body;
    }
}

}  // namespace
}  // namespace tdv::refservice::test
