// The request log: secrets masked whatever way their names are written, and the
// log held to a size per entry and in total, oldest entries leaving first.
#include "ServiceFixture.h"

#include "refservice/HttpHelpers.h"
#include "refservice/Store.h"

#include <filesystem>

namespace tdv::refservice::test {
namespace {

// Tests the request log at three levels: the masking function alone, a Store in a temporary
// directory with small limits, and the whole service over HTTP. Requests go in through logRequest
// or real posts and are read back through requests() or the admin page. The bounds tests then
// compare the stored text with the limits, and the last one also measures the database files on
// disk.
TEST(RequestLogSecrets, PasswordFieldsAreMaskedUnderEveryWritingOfTheirNames) {
    // Names are compared whole and after percent-decoding, but written back as they came: %77 is
    // "w", so Pass%77ord counts as Password. A value runs to the next "&", so "a=b" is hidden
    // entirely.
    const std::pair<const char*, const char*> cases[] = {
        {"TolvID=a&TolvPW=s3cret&X=1", "TolvID=a&TolvPW=***&X=1"},
        {"Id=a&Password=SECRET1", "Id=a&Password=***"},
        {"Id=a&Pass%77ord=SECRET1", "Id=a&Pass%77ord=***"},
        {"Tolv%50%57=s3cret", "Tolv%50%57=***"},
        {"%50assword=a=b&Password=c", "%50assword=***&Password=***"},
        {"NotPassword=kept&TolvPWx=kept", "NotPassword=kept&TolvPWx=kept"},
        {"Password&TolvPW", "Password&TolvPW"},  // no value to hide
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(hideSecrets(in), out) << in;
}

using RequestLogPages = ServiceFixture;

TEST_F(RequestLogPages, AnAdminPasswordWithAnEncodedNameNeverReachesTheLog) {
    admin("/admin/member", "Id=dee&Pass%77ord=SECRET1");
    std::string status;
    // Logging in with the password proves that it was really set; otherwise its absence from the
    // log would show nothing.
    login("dee", "SECRET1", &status);
    EXPECT_EQ(status, "Good") << "the admin page took the encoded name as the password field";
    EXPECT_EQ(adminRead("/admin/requests?page=/admin/member").find("SECRET1"), std::string::npos);
    EXPECT_EQ(adminRead("/admin/requests?page=/stuff/tdv/MP3login.asp").find("SECRET1"), std::string::npos);
}

// Counts the text alone; path and member are left out of the sum.
std::size_t storedBytes(const std::vector<LoggedRequest>& log) {
    std::size_t total = 0;
    for (const auto& r : log) total += r.text.size();
    return total;
}

TEST(RequestLogBounds, LongEntriesAreCutAndTheOldestLeaveFirst) {
    tdv::test::TempDir dir;
    std::string error;
    auto store = Store::open(dir.file("s.db"), error);
    ASSERT_TRUE(store) << error;
    // Forty entries cut to about 100 bytes come to some 4000, twice the total allowed, so old ones
    // have to go.
    const RequestLogLimits limits{100, 2000};
    store->setRequestLogLimits(limits);

    store->logRequest("/p", "-", "short");
    // 5 + 500 = 505 bytes, the original length that a cut entry must state.
    const std::string longText = "Name=" + std::string(500, 'x');
    for (int i = 0; i < 40; ++i) store->logRequest("/p", "m" + std::to_string(i), longText);
    store->logRequest("/p", "last", "short");

    auto log = store->requests("/p");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().member, "last");
    EXPECT_EQ(log.back().text, "short");
    EXPECT_NE(log.front().text, "short") << "the oldest entry left first";
    for (std::size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].seq, log[i - 1].seq + 1) << "only the oldest left";
    // The last entry is the uncut "short", so the loop stops before it.
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        EXPECT_LE(log[i].text.size(), limits.maxEntryBytes);
        EXPECT_EQ(log[i].text.rfind("Name=xxx", 0), 0u) << "a cut entry keeps its beginning";
        EXPECT_NE(log[i].text.find("505 bytes"), std::string::npos) << log[i].text;
    }
    EXPECT_LE(storedBytes(log), limits.maxTotalBytes);
    EXPECT_GE(storedBytes(log), limits.maxTotalBytes / 2) << "the log keeps what fits";
}

TEST(RequestLogBounds, TheTotalHoldsAcrossAReopen) {
    tdv::test::TempDir dir;
    const RequestLogLimits limits{200, 1000};
    std::string error;
    {
        auto store = Store::open(dir.file("s.db"), error);
        ASSERT_TRUE(store) << error;
        // 5 x 150 = 750 bytes stay in the file. The 750 written after the reopening would fit into
        // 1000 by themselves, so the limit holds only if the earlier entries are counted too.
        for (int i = 0; i < 5; ++i) store->logRequest("/p", "-", std::string(150, 'a'));
    }
    auto store = Store::open(dir.file("s.db"), error);
    ASSERT_TRUE(store) << error;
    store->setRequestLogLimits(limits);
    for (int i = 0; i < 5; ++i) store->logRequest("/p", "-", std::string(150, 'b'));
    auto log = store->requests("/p");
    EXPECT_LE(storedBytes(log), limits.maxTotalBytes);
    EXPECT_EQ(log.back().text, std::string(150, 'b'));
}

TEST_F(RequestLogPages, HugeUnauthenticatedPostsLeaveTheStoreSmall) {
    namespace fs = std::filesystem;
    // Recent writes may still sit in the "-wal" file, so it is added; a file that is absent sets
    // the error code and counts as nothing.
    auto fileBytes = [&] {
        std::uintmax_t total = 0;
        for (const char* suffix : {"", "-wal"}) {
            std::error_code ec;
            auto n = fs::file_size(dir_.file(std::string("service.db") + suffix), ec);
            if (!ec) total += n;
        }
        return total;
    };
    const auto before = fileBytes();
    const std::string body = "Num=1&UserID=nobody&Speed=56k&TolvID=x&Name=" + std::string(1024 * 1024 - 64, 'n');
    constexpr int Posts = 40;
    // A refused post is logged all the same, which is why its size matters.
    for (int i = 0; i < Posts; ++i) ASSERT_EQ(post("/stuff/tdv/MP3share.asp", body).first, 400);

    auto log = server_->store().requests("/stuff/tdv/MP3share.asp");
    // All forty entries are still there, so the small growth comes from cutting them and not from
    // dropping them.
    ASSERT_EQ(log.size(), static_cast<std::size_t>(Posts));
    const RequestLogLimits defaults;
    for (const auto& r : log) EXPECT_LE(r.text.size(), defaults.maxEntryBytes);
    // 40 MiB were posted; the store grows by a few cut entries.
    EXPECT_LT(fileBytes() - before, 4u * 1024 * 1024);
}

}  // namespace
}  // namespace tdv::refservice::test
