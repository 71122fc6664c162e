// The store: schema versions, and outside texts kept as data, never as SQL.
#include "ServiceFixture.h"

#include "refservice/Store.h"

#include <sqlite3.h>

namespace tdv::refservice::test {
namespace {

// Opens database files in a temporary folder to check that the store creates, upgrades or refuses
// them by their schema version, and that it keeps odd texts unchanged. An open without a version
// brings the file to the latest one, and a failed open returns nothing and fills the error text.
// The last test goes through the running service, so texts pass from form decoding into the store
// and back out through a heartbeat.
TEST(Store, NewDatabaseIsAtTheLatestVersion) {
    tdv::test::TempDir dir;
    std::string error;
    auto store = Store::open(dir.file("s.db"), error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->schemaVersion(), Store::LatestVersion);
}

TEST(Store, VersionOneDatabaseIsMigratedKeepingItsData) {
    tdv::test::TempDir dir;
    const std::string path = dir.file("s.db");
    std::string error;
    {
        // The third argument stops the schema at version 1. The block closes this store before the
        // file is opened again.
        auto v1 = Store::open(path, error, 1);
        ASSERT_TRUE(v1) << error;
        ASSERT_EQ(v1->schemaVersion(), 1);
        v1->putMember("lee", "hash-of-lee");
        v1->queueRelay("sess1", "a?b?c?d?e?f");
        v1->setAnnouncement({"1.70", "No", "1.10"});
    }
    {
        // A session as the first version wrote it.
        sqlite3* db = nullptr;
        // Written with plain SQL because the row must have just the columns of version 1, with
        // neither a login address nor a leech report.
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "INSERT INTO sessions (id, member, ip, port, speed, accept_chat, behind_fw, version, "
                               "logged_in) VALUES ('sess1', 'lee', '10.0.0.1', '6699', '56k', 1, 0, '1.65a', 1)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto store = Store::open(path, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->schemaVersion(), Store::LatestVersion);
    // The fallback turns a missing member into a failed comparison instead of an access to an
    // empty optional.
    EXPECT_EQ(store->memberPasswordHash("lee").value_or(""), "hash-of-lee");
    EXPECT_EQ(store->announcement().version, "1.70");
    // Kept, but ended: it has no login address its requests could be checked against.
    ASSERT_TRUE(store->session("sess1"));
    EXPECT_EQ(store->session("sess1")->peer, "");
    // The session row can still be read by its id, but it no longer counts as active, so the
    // member has to log in again.
    EXPECT_FALSE(store->activeSession("sess1"));
    EXPECT_FALSE(store->leech("sess1"));  // the new column starts unset
    store->setLeech("sess1", true);
    EXPECT_EQ(store->leech("sess1"), std::optional<bool>(true));
    EXPECT_TRUE(store->loggedInMembers().empty()) << "the migrated session has ended";
    // The relay was queued before the upgrade and is still handed out, though its session has
    // ended: the queue goes by session id and does not ask whether it is active.
    EXPECT_EQ(store->takeHeartbeatNews("sess1", "lee").relays, std::vector<std::string>{"a?b?c?d?e?f"});
}

TEST(Store, DatabaseFromANewerProgramIsRefused) {
    tdv::test::TempDir dir;
    const std::string path = dir.file("s.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // SQLite keeps this number in the file itself, and the store reads it as the schema version.
    // The error must name it.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    EXPECT_FALSE(Store::open(path, error));
    EXPECT_NE(error.find("99"), std::string::npos) << error;
}

TEST(Store, UnusableFileGivesAnError) {
    tdv::test::TempDir dir;
    std::string error;
    // SQLite creates a missing file but not the folders above it, so this open has to fail.
    EXPECT_FALSE(Store::open(dir.file("no/such/folder/s.db"), error));
    EXPECT_FALSE(error.empty());
}

using Injection = ServiceFixture;

TEST_F(Injection, MemberIdsAndFileNamesAreStoredLiterally) {
    const std::string hostileIds[] = {"x'); DROP TABLE members;--", "o'brien\" OR \"1\"=\"1", "a;DELETE FROM sessions"};
    for (const auto& id : hostileIds) {
        std::string encoded;
        // Encodes each byte as a percent sign and two hex digits, so that "=", ";" and quotes
        // reach the service as part of the value. The unsigned type keeps bytes above 127 from
        // turning negative and printing more than two digits, and four chars hold "%XX" and its
        // end.
        for (unsigned char c : id) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            encoded += buf;
        }
        admin("/admin/member", "Id=" + encoded + "&Password=pw");
        std::string status;
        std::string sid = login(id, "pw", &status);
        EXPECT_EQ(status, "Good") << id;
        EXPECT_EQ(server_->store().session(sid)->member, id);
    }
    // One session per id. The count would be wrong if part of an id had run as SQL and removed
    // rows or tables.
    EXPECT_EQ(server_->store().sessions().size(), 3u);

    std::string uploader = login(hostileIds[0], "pw");
    std::string requester = loginWith("Visitor", deployment_.GuestPassword, "3.4.5.6", "2");
    // Decodes to "');DELETE FROM relay_queue;--.mp3", since ">" stands for an apostrophe and "*"
    // for a space.
    const std::string hostileName = ">);DELETE*FROM*relay_queue;--.mp3";  // FormSafe'd
    ASSERT_EQ(get("/stuff/tdv/MP3request.asp?Requester=" + requester + "&UserID=" + uploader +
                  "&Filepath=/m&Filename=" + hostileName + "&Size=1&Port=2&IP=3.4.5.6")
                  .first,
              200);
    ASSERT_EQ(post("/stuff/tdv/MP3share_others.asp", "Num=1&UserID=" + uploader +
                                                         "&Speed=56k&TolvID=x&Name=" + hostileName +
                                                         "&Path=/m&Size=1&Type=A")
                  .first,
              200);
    Beat b = parseBeat(beat(uploader));
    ASSERT_EQ(b.records.size(), 1u);
    // The request was queued for the uploader and comes with its next heartbeat as folder, name,
    // address, port, size and requester, parted by "?".
    EXPECT_EQ(b.records[0], "/m?');DELETE FROM relay_queue;--.mp3?3.4.5.6?2?1?" + requester);
    auto shares = server_->sharedFiles().of(hostileIds[0]);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0][0], "');DELETE FROM relay_queue;--.mp3");
}

}  // namespace
}  // namespace tdv::refservice::test
