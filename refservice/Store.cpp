/*
 * Keeps members, sessions, announcements, orders, relays and the request log in one SQLite
 * database. open creates the connection, sets it up and migrates the schema before it hands out a
 * Store. From then on mutex_ guards the connection together with the statements and log entries
 * held in memory; the private helpers prepared and writePendingLog expect their caller to hold it.
 * A method borrows a kept statement through a Statement, binds and steps it, and leaves it reset
 * on return. SQLite failures become exceptions. Log entries wait in memory and reach the table in
 * groups.
 */
#include "refservice/Store.h"

#include <sqlite3.h>

#include <stdexcept>

namespace tdv::refservice {

namespace {

// Each migration takes the schema from version (index) to version (index + 1).
const char* const Migrations[] = {
    // 1: members, sessions, request log, relay queue, announced version, pending orders.
    R"sql(
    CREATE TABLE members (
        id TEXT PRIMARY KEY,
        password_hash TEXT NOT NULL
    );
    CREATE TABLE sessions (
        id TEXT PRIMARY KEY,
        member TEXT NOT NULL,
        ip TEXT NOT NULL,
        port TEXT NOT NULL,
        speed TEXT NOT NULL,
        accept_chat INTEGER NOT NULL,
        behind_fw INTEGER NOT NULL,
        version TEXT NOT NULL,
        logged_in INTEGER NOT NULL
    );
    CREATE TABLE request_log (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        page TEXT NOT NULL,
        member TEXT NOT NULL,
        text TEXT NOT NULL
    );
    CREATE INDEX request_log_page ON request_log (page, seq);
    CREATE TABLE relay_queue (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        session_id TEXT NOT NULL,
        description BLOB NOT NULL
    );
    CREATE INDEX relay_queue_session ON relay_queue (session_id, seq);
    CREATE TABLE settings (
        name TEXT PRIMARY KEY,
        value TEXT NOT NULL
    );
    CREATE TABLE pending_orders (
        member TEXT NOT NULL,
        kind TEXT NOT NULL,
        value TEXT NOT NULL,
        PRIMARY KEY (member, kind)
    );
    )sql",
    // 2: share lists, which kinds a session has posted, and the leech report.
    R"sql(
    ALTER TABLE sessions ADD COLUMN leech INTEGER;
    CREATE TABLE share_posts (
        session_id TEXT NOT NULL,
        kind TEXT NOT NULL,
        PRIMARY KEY (session_id, kind)
    );
    CREATE TABLE mp3_shares (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        member TEXT NOT NULL,
        name TEXT NOT NULL, path TEXT NOT NULL, size TEXT NOT NULL,
        freq TEXT NOT NULL, bits TEXT NOT NULL, genre TEXT NOT NULL,
        title TEXT NOT NULL, artist TEXT NOT NULL, album TEXT NOT NULL,
        comment TEXT NOT NULL, year TEXT NOT NULL
    );
    CREATE INDEX mp3_shares_member ON mp3_shares (member, seq);
    CREATE TABLE other_shares (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        member TEXT NOT NULL,
        name TEXT NOT NULL, path TEXT NOT NULL, size TEXT NOT NULL, type TEXT NOT NULL
    );
    CREATE INDEX other_shares_member ON other_shares (member, seq);
    )sql",
    // 3: the address each session logged in from. Older sessions have none to be checked
    // against, so they end; their clients log in again.
    R"sql(
    ALTER TABLE sessions ADD COLUMN peer TEXT NOT NULL DEFAULT '';
    UPDATE sessions SET logged_in = 0;
    )sql",
    // 4: the share lists move to memory, being data of the posting session; the site's
    // search finds each listed member's session by its member.
    R"sql(
    DROP TABLE share_posts;
    DROP TABLE mp3_shares;
    DROP TABLE other_shares;
    CREATE INDEX sessions_member ON sessions (member, logged_in);
    )sql",
};
// A new migration has to come with a raised LatestVersion, or the build stops here.
static_assert(sizeof(Migrations) / sizeof(Migrations[0]) == Store::LatestVersion);

// Must be called right after the failing call, since a later call on the connection replaces the
// message. Being noreturn, it also lets step end without a return value.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error("store: " + what + ": " + sqlite3_errmsg(db));
}

// One prepared statement with positional parameters, finalised on scope exit.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        // When preparing fails SQLite leaves stmt_ null, so nothing leaks although the destructor
        // does not run after a throw here.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
    }
    // One of the store's kept statements: reset for its next use on scope exit.
    Statement(sqlite3* db, sqlite3_stmt* kept) : db_(db), stmt_(kept), kept_(true) {}
    ~Statement() {
        if (kept_) {
            // The reset ends a query that was left before its last row, as the lookups of a single
            // row do; otherwise it would keep its read open. Clearing the bindings keeps one
            // call's values out of the next.
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        } else {
            sqlite3_finalize(stmt_);
        }
    }
    // A copy would finalise or reset the same statement a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Indexes start at 1, as in ?1. SQLITE_TRANSIENT makes SQLite take its own copy, so a
    // temporary string may be passed; the explicit length keeps zero bytes inside the text.
    Statement& bind(int index, const std::string& text) {
        if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            fail(db_, "bind");
        return *this;
    }
    // An empty string is bound as a blob of length zero, not as NULL, which a NOT NULL column
    // would refuse.
    Statement& bindBlob(int index, const std::string& bytes) {
        if (sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            fail(db_, "bind");
        return *this;
    }
    Statement& bind(int index, long long value) {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
        return *this;
    }
    // True while a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "step");
    }
    // Steps until SQLite reports the end, because a statement takes effect by being stepped, not
    // by being bound.
    void run() {
        while (step()) {
        }
    }
    std::string text(int column) const {
        // The bytes are fetched before their count, the order SQLite asks for so that the count
        // fits the pointer. The pointer is null for NULL and for an empty blob; both become an
        // empty string.
        const void* p = sqlite3_column_blob(stmt_, column);
        int n = sqlite3_column_bytes(stmt_, column);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }
    long long integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    // integer gives 0 for NULL, so a column that may be NULL has to be tested with this first.
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool kept_ = false;
};

// Runs all the statements in the text, where a prepared statement holds just one; the migrations
// depend on that. The message belongs to SQLite and is copied before it is freed.
void exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string text = msg ? msg : "unknown error";
        sqlite3_free(msg);
        throw std::runtime_error(std::string("store: ") + text);
    }
}

// Commits on commit(), rolls back when left otherwise.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start, so waiting for another connection happens here
    // and not halfway through, after rows have been read.
    explicit Transaction(sqlite3* db) : db_(db) { exec(db_, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        // The result is ignored because a destructor must not throw. done_ is set only after
        // COMMIT succeeded, so a failed commit is rolled back too.
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        exec(db_, "COMMIT");
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

// Reads by position, so the numbers here and the column order in SessionColumns must change
// together.
SessionRecord sessionFrom(const Statement& st) {
    SessionRecord s;
    s.id = st.text(0);
    s.member = st.text(1);
    s.ip = st.text(2);
    s.port = st.text(3);
    s.speed = st.text(4);
    s.acceptChat = st.integer(5) != 0;
    s.behindFirewall = st.integer(6) != 0;
    s.version = st.text(7);
    s.loggedIn = st.integer(8) != 0;
    s.peer = st.text(9);
    return s;
}

// What one request-log entry counts against the log's total.
constexpr const char* LogEntryBytes =
    "length(CAST(page AS BLOB)) + length(CAST(member AS BLOB)) + length(CAST(text AS BLOB))";

// The text as the log keeps it: at most maxBytes, a cut one ending in its full size.
std::string cutLogText(const std::string& text, std::size_t maxBytes) {
    // With a limit of 100, a text of 5000 bytes keeps its first 84 and gains the 16 bytes of "...
    // (5000 bytes)". When the limit has no room for more than the note, the text is simply cut.
    if (text.size() <= maxBytes) return text;
    const std::string note = "... (" + std::to_string(text.size()) + " bytes)";
    if (note.size() >= maxBytes) return text.substr(0, maxBytes);
    return text.substr(0, maxBytes - note.size()) + note;
}

// Log entries are written in one transaction once this many are waiting (or when
// the log is read): one commit for each request would cost more than the request.
constexpr std::size_t PendingLogEntries = 64;

// Ends in a space, so that callers can append their WHERE or ORDER BY directly.
constexpr const char* SessionColumns =
    "SELECT id, member, ip, port, speed, accept_chat, behind_fw, version, logged_in, peer FROM sessions ";

}  // namespace

// Every failure returns null with error set, whether it was reported or thrown. targetVersion may
// be lower than the latest, which leaves a new database at that older schema.
std::unique_ptr<Store> Store::open(const std::string& path, std::string& error, int targetVersion) {
    if (targetVersion < 0 || targetVersion > LatestVersion) {
        error = "no such schema version " + std::to_string(targetVersion);
        return nullptr;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails. Its message is read first, and
        // then it still has to be closed; closing a null handle does nothing.
        error = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    // The store owns the connection from here on, so each early return below closes it through the
    // destructor.
    std::unique_ptr<Store> store(new Store(db));
    try {
        // Set before the first statement, so that a database locked by another connection is
        // waited for up to 5 seconds instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        exec(db, "PRAGMA journal_mode=WAL");
        // With the log, NORMAL loses at most the last commits to a power cut, never
        // consistency, and spares every request's commit a wait for the disk.
        exec(db, "PRAGMA synchronous=NORMAL");
        if (!store->migrate(targetVersion, error)) {
            error = path + ": " + error;
            return nullptr;
        }
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return nullptr;
    }
    return store;
}

Store::Store(sqlite3* db) : db_(db) {}

Store::~Store() {
    // An exception must not leave the destructor. Writing the log comes first, as it still needs
    // the kept statements.
    try {
        std::lock_guard<std::mutex> guard(mutex_);
        writePendingLog();
    } catch (const std::exception&) {
        // A store that cannot be written to loses the last entries of its log.
    }
    // Before the close: sqlite3_close refuses a connection that still has statements, and it would
    // stay open.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
}

// The caller holds mutex_. The SQL text is the key and the map owns the statement, so two
// Statements with the same text must not be in use at once: the second would take over the first
// one's rows. A text that fails to prepare is not kept.
sqlite3_stmt* Store::prepared(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        fail(db_, "prepare");
    statements_.emplace(sql, statement);
    return statement;
}

bool Store::migrate(int targetVersion, std::string& error) {
    std::lock_guard<std::mutex> guard(mutex_);
    int version = 0;
    {
        // Finished before migrating: a table cannot be dropped while a statement runs.
        Statement get(db_, "PRAGMA user_version");
        // A new database reports version 0, so all migrations up to the target run on it.
        version = get.step() ? static_cast<int>(get.integer(0)) : 0;
    }
    // Compared with the latest version, not the target: a database between the two is accepted and
    // left as it is, since the loop then has nothing to do.
    if (version > LatestVersion) {
        error = "the database has schema version " + std::to_string(version) + ", newer than this program's " +
                std::to_string(LatestVersion);
        return false;
    }
    // From version 2 to 4 this runs Migrations[2] and then Migrations[3]. Each step commits its
    // schema change together with the new version number, so after a failure the next open goes on
    // from the last finished step.
    for (; version < targetVersion; ++version) {
        Transaction tx(db_);
        exec(db_, Migrations[version]);
        // PRAGMA takes no parameters; the value is this program's own constant.
        exec(db_, ("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
        tx.commit();
    }
    return true;
}

int Store::schemaVersion() {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, "PRAGMA user_version");
    return st.step() ? static_cast<int>(st.integer(0)) : 0;
}

// For a known id only the password hash is replaced.
void Store::putMember(const std::string& id, const std::string& passwordHash) {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, prepared(
                 "INSERT INTO members (id, password_hash) VALUES (?1, ?2) "
                 "ON CONFLICT (id) DO UPDATE SET password_hash = excluded.password_hash"));
    st.bind(1, id).bind(2, passwordHash).run();
}

std::optional<std::string> Store::memberPasswordHash(const std::string& id) {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, prepared("SELECT password_hash FROM members WHERE id = ?1"));
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return st.text(0);
}

// A plain insert: an id that exists already throws instead of replacing that session. The leech
// column stays NULL until the client reports.
void Store::addSession(const SessionRecord& s) {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, prepared(
                 "INSERT INTO sessions (id, member, ip, port, speed, accept_chat, behind_fw, version, logged_in, peer) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    st.bind(1, s.id).bind(2, s.member).bind(3, s.ip).bind(4, s.port).bind(5, s.speed);
    st.bind(6, static_cast<long long>(s.acceptChat)).bind(7, static_cast<long long>(s.behindFirewall));
    st.bind(8, s.version).bind(9, static_cast<long long>(s.loggedIn)).bind(10, s.peer).run();
}

// Finds ended sessions as well; activeSession is the one that leaves them out.
std::optional<SessionRecord> Store::session(const std::string& id) {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, prepared((std::string(SessionColumns) + "WHERE id = ?1").c_str()));
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return sessionFrom(st);
}

std::optional<SessionRecord> Store::activeSession(const std::string& id) {
    // No lock is taken here, because session takes it and the mutex is not recursive.
    auto s = session(id);
    if (!s || !s->loggedIn) return std::nullopt;
    return s;
}

bool Store::logoutSession(const std::string& id) {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, prepared("UPDATE sessions SET logged_in = 0 WHERE id = ?1"));
    st.bind(1, id).run();
    // Counts the rows the UPDATE matched, changed or not, so a session that had already ended
    // still gives true and only an unknown id gives false. Read under the lock, before another
    // write replaces the count.
    return sqlite3_changes(db_) > 0;
}

std::vector<SessionRecord> Store::sessions() {
    std::lock_guard<std::mutex> guard(mutex_);
    // In the order the sessions were added.
    Statement st(db_, prepared((std::string(SessionColumns) + "ORDER BY rowid").c_str()));
    std::vector<SessionRecord> out;
    while (st.step()) out.push_back(sessionFrom(st));
    return out;
}

void Store::setLeech(const std::string& sessionId, bool leech) {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, prepared("UPDATE sessions SET leech = ?2 WHERE id = ?1"));
    st.bind(1, sessionId).bind(2, static_cast<long long>(leech)).run();
}

bool Store::setAcceptChat(const std::string& sessionId, bool accept) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The logged_in condition makes an ended session count as unknown, so both return false.
    Statement st(db_, prepared("UPDATE sessions SET accept_chat = ?2 WHERE id = ?1 AND logged_in = 1"));
    st.bind(1, sessionId).bind(2, static_cast<long long>(accept)).run();
    return sqlite3_changes(db_) > 0;
}

std::optional<bool> Store::leech(const std::string& sessionId) {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, prepared("SELECT leech FROM sessions WHERE id = ?1"));
    st.bind(1, sessionId);
    // Empty both for an unknown session and for one that has not reported yet; without the NULL
    // test the latter would read as false.
    if (!st.step() || st.isNull(0)) return std::nullopt;
    return st.integer(0) != 0;
}

Announcement Store::announcement() {
    std::lock_guard<std::mutex> guard(mutex_);
    Announcement a;
    // The final else below takes whatever is not Version or Forced, so a name added to this list
    // needs its own branch. Settings without a row leave the defaults of Announcement.
    Statement st(db_, prepared("SELECT name, value FROM settings WHERE name IN ('Version', 'Forced', 'MinVersion')"));
    while (st.step()) {
        std::string name = st.text(0);
        if (name == "Version") a.version = st.text(1);
        else if (name == "Forced") a.forced = st.text(1);
        else a.minVersion = st.text(1);
    }
    return a;
}

void Store::setAnnouncement(const Announcement& a) {
    std::lock_guard<std::mutex> guard(mutex_);
    // One transaction for the three values, so that a failure cannot leave a new version beside an
    // old minimum.
    Transaction tx(db_);
    const std::pair<const char*, const std::string*> values[] = {
        {"Version", &a.version}, {"Forced", &a.forced}, {"MinVersion", &a.minVersion}};
    for (const auto& [name, value] : values) {
        Statement st(db_, prepared(
                     "INSERT INTO settings (name, value) VALUES (?1, ?2) "
                     "ON CONFLICT (name) DO UPDATE SET value = excluded.value"));
        st.bind(1, std::string(name)).bind(2, *value).run();
    }
    tx.commit();
}

// A member has at most one waiting order of a kind; a newer one replaces the value not yet
// fetched.
void Store::setOrder(const std::string& member, const std::string& kind, const std::string& value) {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, prepared(
                 "INSERT INTO pending_orders (member, kind, value) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT (member, kind) DO UPDATE SET value = excluded.value"));
    st.bind(1, member).bind(2, kind).bind(3, value).run();
}

void Store::queueRelay(const std::string& sessionId, const std::string& description) {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, prepared("INSERT INTO relay_queue (session_id, description) VALUES (?1, ?2)"));
    // Bound as a blob, so the description comes back byte for byte.
    st.bind(1, sessionId).bindBlob(2, description).run();
}

long long Store::queuedRelays(const std::string& sessionId) {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement st(db_, prepared("SELECT COUNT(*) FROM relay_queue WHERE session_id = ?1"));
    st.bind(1, sessionId);
    return st.step() ? st.integer(0) : 0;
}

Store::HeartbeatNews Store::takeHeartbeatNews(const std::string& sessionId, const std::string& member) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Reading and deleting share one transaction: if anything fails, the deletions are rolled back
    // and the news waits for a later call.
    Transaction tx(db_);
    HeartbeatNews news;
    // Orders belong to the member, while relays belong to the single session; hence the two keys.
    auto takeOrder = [&](const char* kind) -> std::optional<std::string> {
        Statement get(db_, prepared("SELECT value FROM pending_orders WHERE member = ?1 AND kind = ?2"));
        get.bind(1, member).bind(2, std::string(kind));
        if (!get.step()) return std::nullopt;
        std::string value = get.text(0);
        Statement del(db_, prepared("DELETE FROM pending_orders WHERE member = ?1 AND kind = ?2"));
        del.bind(1, member).bind(2, std::string(kind)).run();
        return value;
    };
    news.reconnectMinutes = takeOrder("reconnect");
    // A reconnect order is delivered alone. A waiting chat order and queued relays stay in the
    // database, and a later call without a reconnect order returns them.
    if (!news.reconnectMinutes) {
        news.chatList = takeOrder("chat");
        Statement get(db_, prepared("SELECT description FROM relay_queue WHERE session_id = ?1 ORDER BY seq"));
        get.bind(1, sessionId);
        while (get.step()) news.relays.push_back(get.text(0));
        // Removes just the rows read above, since neither this process nor another connection can
        // add one while the transaction is open.
        Statement del(db_, prepared("DELETE FROM relay_queue WHERE session_id = ?1"));
        del.bind(1, sessionId).run();
    }
    tx.commit();
    return news;
}

void Store::setRequestLogLimits(const RequestLogLimits& limits) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Entries already waiting keep the length they were cut to; the total limit is applied at the
    // next write of the log.
    logLimits_ = limits;
}

void Store::logRequest(const std::string& page, const std::string& member, const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Cut before it is queued, so large bodies do not pile up in memory. Entries still waiting are
    // lost if the process dies.
    pendingLog_.push_back({page, member, cutLogText(text, logLimits_.maxEntryBytes)});
    if (pendingLog_.size() >= PendingLogEntries) writePendingLog();
}

// The caller holds mutex_. The waiting list and the known total change only after the commit, so
// when a write fails the entries remain and are tried again with the next one.
void Store::writePendingLog() {
    if (pendingLog_.empty()) return;
    Transaction tx(db_);
    std::size_t total = 0;
    if (logBytes_) {
        total = *logBytes_;
    } else {
        // Summing reads the whole table, so it is done for the first write only; later ones carry
        // on from logBytes_.
        Statement sum(db_, prepared((std::string("SELECT COALESCE(SUM(") + LogEntryBytes + "), 0) FROM request_log").c_str()));
        if (sum.step()) total = static_cast<std::size_t>(sum.integer(0));
    }
    for (const PendingLogEntry& e : pendingLog_) {
        Statement st(db_, prepared("INSERT INTO request_log (page, member, text) VALUES (?1, ?2, ?3)"));
        st.bind(1, e.page).bind(2, e.member).bind(3, e.text).run();
        // Must count the same as LogEntryBytes, whose casts to BLOB make SQLite count bytes and
        // not characters.
        total += e.page.size() + e.member.size() + e.text.size();
        // Drops the oldest entries until the total fits. With a limit of 1000, a total of 1050 and
        // an oldest entry of 80 bytes, one deletion gives 970 and the loop ends. An entry larger
        // than the whole limit ends up deleting itself.
        while (total > logLimits_.maxTotalBytes) {
            Statement oldest(db_, prepared((std::string("SELECT seq, ") + LogEntryBytes + " FROM request_log ORDER BY seq LIMIT 1").c_str()));
            // With the table empty the total can only be 0; without the break the loop would not
            // end.
            if (!oldest.step()) {
                total = 0;
                break;
            }
            const auto bytes = static_cast<std::size_t>(oldest.integer(1));
            Statement del(db_, prepared("DELETE FROM request_log WHERE seq = ?1"));
            del.bind(1, oldest.integer(0)).run();
            // Stops at 0, as an unsigned total would otherwise wrap to a huge value and empty the
            // log.
            total -= bytes < total ? bytes : total;
        }
    }
    tx.commit();
    pendingLog_.clear();
    logBytes_ = total;
}

std::vector<LoggedRequest> Store::requests(const std::string& page) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Writes the waiting entries first, so that the answer includes the latest requests.
    writePendingLog();
    Statement st(db_, prepared("SELECT seq, member, text FROM request_log WHERE page = ?1 ORDER BY seq"));
    st.bind(1, page);
    std::vector<LoggedRequest> out;
    while (st.step()) out.push_back({st.integer(0), st.text(1), st.text(2)});
    return out;
}

std::vector<std::string> Store::loggedInMembers() {
    std::lock_guard<std::mutex> guard(mutex_);
    // A member with several open sessions is listed once.
    Statement st(db_, prepared("SELECT DISTINCT member FROM sessions WHERE logged_in = 1"));
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

std::optional<SessionRecord> Store::sharerSession(const std::string& member) {
    std::lock_guard<std::mutex> guard(mutex_);
    // An open session comes before any ended one, and the newest before older ones: with row 5
    // open and row 7 ended, row 5 is returned. With none open the latest ended session is
    // returned, so callers that need an open one must look at loggedIn.
    Statement st(db_, prepared((std::string(SessionColumns) + "WHERE member = ?1 ORDER BY logged_in DESC, rowid DESC LIMIT 1")
                          .c_str()));
    st.bind(1, member);
    if (!st.step()) return std::nullopt;
    return sessionFrom(st);
}

}  // namespace tdv::refservice
