// The service's files are its user's alone, and its admin token is its own.
#include "ServiceFixture.h"

#include "refservice/AdminTokenFile.h"
#include "refservice/Options.h"
#include "refservice/Passwords.h"
#include "support/ChildProcess.h"
#include "support/ReferenceService.h"
#include "support/SystemTestKit.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace tdv::refservice::test {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// setuid, setgid and sticky bits as well, so a file at 04600 would not pass for 0600. A path that
// cannot be read gives 0, which fails a comparison with 0600 or 0700.
unsigned modeOf(const std::string& path) {
    struct stat sb {};
    if (::lstat(path.c_str(), &sb) != 0) return 0;
    return sb.st_mode & 07777;
}

// Every file and folder under `folder` (itself included) with its mode.
std::map<std::string, unsigned> modesUnder(const std::string& folder) {
    // The folder itself goes in as ".", so that joining folder, "/" and a key gives a usable path
    // for every entry.
    std::map<std::string, unsigned> out{{".", modeOf(folder)}};
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out[fs::relative(entry.path(), folder).string()] = modeOf(entry.path().string());
    return out;
}

// Files are created with the process's umask: a permissive one must not show through.
class PermissiveUmask {
public:
    // umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
    // whole process and is inherited by child processes, so the guard must be alive when the
    // server creates its files.
    PermissiveUmask() : saved_(::umask(0)) {}
    ~PermissiveUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

using PrivateDatabase = ServiceFixture;

TEST_F(PrivateDatabase, TheDatabaseAndItsWalFilesAreTheOwnersOnlyAndTightenedAtStart) {
    const std::string db = dir_.file("service.db");
    // The fixture's server has to go first, so that both starts below happen under the permissive
    // umask.
    server_.reset();
    PermissiveUmask umask;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "new database" : "a database another program left readable");
        // Runs between two servers, when nothing holds the database. SQLite normally removes the
        // -wal and -shm files when the last connection closes, so only the files still there are
        // loosened.
        if (start == 1)
            for (const std::string& path : {db, db + "-wal", db + "-shm"})
                if (fs::exists(path)) fs::permissions(path, fs::perms(0644));
        ServerConfig config;
        startWith(config);
        login("Visitor", deployment_.GuestPassword);  // a write: the WAL files are there now
        for (const std::string& path : {db, db + "-wal", db + "-shm"}) {
            // Checked before the mode, as modeOf gives 0 for a missing file and the failure would
            // read like a wrong permission.
            ASSERT_TRUE(fs::exists(path)) << path;
            EXPECT_EQ(modeOf(path), 0600u) << path;
        }
        server_.reset();
    }
}

TEST(AdminTokenFile, MadeOnceRandomAndPrivateThenReadBack) {
    // libsodium has to be initialised before its random generator is used.
    ASSERT_TRUE(initSodium());
    tdv::test::TempDir dir;
    PermissiveUmask umask;
    std::string error;
    const auto made = loadOrCreateAdminToken(dir.file("a"), error);
    ASSERT_TRUE(made) << error;
    EXPECT_TRUE(made->created);
    EXPECT_EQ(made->token.size(), 64u);
    EXPECT_EQ(modeOf(dir.file("a")), 0600u);
    // The second call on the same path must read the file back: created is false and the token is
    // the same.
    const auto again = loadOrCreateAdminToken(dir.file("a"), error);
    ASSERT_TRUE(again) << error;
    EXPECT_FALSE(again->created);
    EXPECT_EQ(again->token, made->token);
    // A second path gets another token, which rules out a fixed one.
    const auto other = loadOrCreateAdminToken(dir.file("b"), error);
    ASSERT_TRUE(other) << error;
    EXPECT_NE(other->token, made->token);
}

TEST(AdminTokenFile, AnExistingFileIsTightenedAndAnUnusableOneRefused) {
    tdv::test::TempDir dir;
    struct Case {
        std::string text;
        std::optional<std::string> token;
    } cases[] = {
        {"chosen-by-the-admin\n", "chosen-by-the-admin"},
        {"crlf-ended\r\n", "crlf-ended"},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"two words\n", std::nullopt},
        {"tab\there\n", std::nullopt},
        {std::string(300, 't'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case reuses one path. The case before left the file at 0600, so the mode is
        // loosened again after each write, or the last check would prove nothing.
        const std::string path = dir.file("token");
        tdv::test::writeFile(path, c.text);
        fs::permissions(path, fs::perms(0644));
        std::string error;
        const auto got = loadOrCreateAdminToken(path, error);
        // A refusal is turned into an empty optional, so accepted and refused cases share one
        // comparison. One line ending, LF or CRLF, is dropped from the token; blanks or tabs
        // inside it, an empty text and 300 characters are refused.
        EXPECT_EQ(got ? std::optional<std::string>(got->token) : std::nullopt, c.token) << error;
        if (!got) {
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
        EXPECT_EQ(tdv::test::readFile(path), c.text) << "never replaced";
        // Holds for the refused files too: the mode is tightened even when the content is of no
        // use.
        EXPECT_EQ(modeOf(path), 0600u);
    }
}

// The program as a deployment runs it: its default data folder, made or tightened, with
// every file the service writes in it readable by its user only.
TEST(ServiceFiles, EveryFileTheServiceWritesIsItsUsersOnly) {
    tdv::test::TempDir dir;
    const std::string data = dir.file("data");
    const std::string folder = data + "/tolvane-refservice";
    std::string firstToken;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "a folder and token another program left readable");
        // The first service has exited by now, so only the second start can set these modes right.
        if (start == 1) {
            fs::permissions(folder, fs::perms(0755));
            fs::permissions(folder + "/admin-token", fs::perms(0644));
        }
        // Port 0 lets the system pick free ports, so parallel runs do not collide. Both
        // XDG_DATA_HOME and HOME point into the temporary folder, which keeps the run away from
        // the real user's data.
        tdv::test::ChildProcess service({TDV_REFSERVICE_BINARY, "--listen", "127.0.0.1:0", "--probe-listen",
                                         "127.0.0.1:0", "--mirror-listen", "127.0.0.1:0", "--redirector-listen",
                                         "127.0.0.1:0", "--add-member", "ann:pw"},
                                        {"XDG_DATA_HOME=" + data, "HOME=" + dir.file("home")});
        const int port = tdv::test::listeningPort(service);
        ASSERT_GT(port, 0) << service.transcript();
        const std::string announced = start == 0 ? "admin token written to " : "admin token in ";
        ASSERT_TRUE(service.waitFor(announced + folder + "/admin-token", 1, 30000)) << service.transcript();

        const std::string token = tdv::test::adminTokenBeside(folder + "/service.db");
        if (start == 0) firstToken = token;
        EXPECT_EQ(token, firstToken) << "the token stays from start to start";
        tdv::test::AdminClient admin(port, token);
        // The second start posts the same member to the same database, so this has to succeed for
        // an existing member as well.
        EXPECT_TRUE(admin.post("/admin/member", "Id=bo&Password=pw"));
        EXPECT_FALSE(tdv::test::AdminClient(port, "tdv-admin-7f3e9c21").get("/admin/sessions"))
            << "no token is built in";
        httplib::Client pages("127.0.0.1", port);
        auto login = pages.Post("/stuff/tdv/MP3login.asp",
                                "IP=10.0.0.7&Port=6699&Speed=56k&TolvID=ann&TolvPW=pw&AcceptChat=1&behindFW=0&"
                                "Version=1.65a",
                                "application/x-www-form-urlencoded");
        ASSERT_TRUE(login);
        ASSERT_EQ(login->status, 200);

        // Read while the service still runs and after the login has written to the database,
        // because the WAL files may vanish at shutdown.
        const auto modes = modesUnder(folder);
        for (const char* name : {"service.db", "service.db-wal", "service.db-shm", "admin-token"})
            EXPECT_TRUE(modes.count(name)) << name << " is missing";
        // Goes over whatever was found, not just the four names above, so a file the service
        // starts writing later is covered too. The "." entry checks the data folder itself against
        // 0700.
        for (const auto& [name, mode] : modes)
            EXPECT_EQ(mode, fs::is_directory(folder + "/" + name) ? 0700u : 0600u) << name;
        service.stop();
        EXPECT_EQ(service.waitForExit(30000), 0) << service.transcript();
    }
}

TEST(ServiceFiles, AnotherTokenFileCanBeNamedAndAnUnusableOneStopsTheStart) {
    tdv::test::TempDir dir;
    tdv::test::writeFile(dir.file("token"), "the-admins-own-token\n");
    tdv::test::ChildProcess service({TDV_REFSERVICE_BINARY, "--listen", "127.0.0.1:0", "--db", dir.file("s.db"),
                                     "--admin-token-file", dir.file("token"), "--probe-listen", "127.0.0.1:0",
                                     "--mirror-listen", "127.0.0.1:0", "--redirector-listen", "127.0.0.1:0"});
    const int port = tdv::test::listeningPort(service);
    ASSERT_GT(port, 0) << service.transcript();
    EXPECT_TRUE(tdv::test::AdminClient(port, "the-admins-own-token").get("/admin/sessions"));
    EXPECT_FALSE(fs::exists(dir.file("admin-token"))) << "none made beside the database";
    // The first service must be gone before the token file is rewritten and the same database is
    // opened again.
    service.stop();
    service.waitForExit(30000);

    tdv::test::writeFile(dir.file("token"), "two words\n");
    tdv::test::ChildProcess refused({TDV_REFSERVICE_BINARY, "--listen", "127.0.0.1:0", "--db", dir.file("s.db"),
                                     "--admin-token-file", dir.file("token")});
    // Nothing stops this process from outside: it has to give up on its own with status 1.
    EXPECT_EQ(refused.waitForExit(30000), 1) << refused.transcript();
    EXPECT_NE(refused.errors().find(dir.file("token")), std::string::npos) << refused.transcript();
}

TEST(ServiceBinaryHelp, NamesEverySwitchAndExitsZero) {
    tdv::test::ChildProcess help({TDV_REFSERVICE_BINARY, "--help"});
    EXPECT_EQ(help.waitForExit(30000), 0) << help.transcript();
    const std::string text = help.output();
    // The space after the name keeps a longer switch with the same beginning from counting as a
    // match.
    for (const std::string& name : switchNames()) EXPECT_NE(text.find(name + " "), std::string::npos) << name;
    // Each switch the text describes is one the command line takes.
    for (const std::string& line : tdv::test::lines(text)) {
        if (line.rfind("  --", 0) != 0) continue;
        // For "  --db PATH" the next blank is at 6, so 4 characters from position 2 give "--db".
        // Without a blank the count becomes huge and substr takes the rest of the line.
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        const auto names = switchNames();
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << line;
    }
}

}  // namespace
}  // namespace tdv::refservice::test
