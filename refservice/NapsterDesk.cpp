/*
 * Holds accounts, sessions, listed servers and queries in memory behind one mutex, which the
 * methods lock for themselves; readers get copies, so they can format them without the lock.
 * Accounts put in the table are handed out by startSession, which also appends the session entry
 * that finishSession later marks. A search begins with newQuery, whose id storeResults needs to
 * attach the rows and query needs to read them back.
 */
#include "refservice/NapsterDesk.h"

#include "refservice/Passwords.h"

namespace tdv::refservice {

NapsterDesk::NapsterDesk(NapsterDeskLimits limits) : limits_(limits), servers_{{"127.0.0.2", 8888}} {}

bool NapsterDesk::putAccount(const NapsterAccount& account) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!accounts_.count(account.name) && accounts_.size() >= limits_.accounts) return false;
    accounts_[account.name] = account.password;
    return true;
}

std::optional<NapsterAccount> NapsterDesk::startSession(const std::string& sessionId,
                                                        const std::function<bool(const std::string&)>& isLoggedIn) {
    // isLoggedIn runs while this lock is held, and the mutex is not recursive, so the callback
    // must not call into the desk.
    std::lock_guard<std::mutex> g(mutex_);
    if (accounts_.empty()) return std::nullopt;
    std::map<std::string, std::size_t> open;
    for (const auto& [name, password] : accounts_) open[name] = 0;
    std::map<std::string, bool> loggedIn;
    for (const auto& s : sessions_) {
        if (s.finished || !open.count(s.account)) continue;
        auto known = loggedIn.find(s.sessionId);
        // Asked once per session id, however many entries that id has in the record.
        if (known == loggedIn.end()) known = loggedIn.emplace(s.sessionId, isLoggedIn(s.sessionId)).first;
        if (known->second) ++open[s.account];
    }
    auto chosen = open.begin();
    // The strict comparison keeps the earlier name on a tie: with a=2, b=1, c=1 the choice is b.
    for (auto it = open.begin(); it != open.end(); ++it)
        if (it->second < chosen->second) chosen = it;
    // The oldest entry leaves even if still open; it then no longer counts against its account,
    // and finishSession cannot find it.
    if (sessions_.size() >= limits_.sessions) sessions_.pop_front();
    sessions_.push_back({sessionId, chosen->first, false});
    return NapsterAccount{chosen->first, accounts_[chosen->first]};
}

bool NapsterDesk::finishSession(const std::string& sessionId) {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
        if (it->sessionId == sessionId && !it->finished) {
            it->finished = true;
            return true;
        }
    }
    return false;
}

std::vector<NapsterSessionEntry> NapsterDesk::sessions() const {
    std::lock_guard<std::mutex> g(mutex_);
    return {sessions_.begin(), sessions_.end()};
}

void NapsterDesk::setServers(std::vector<ListedNapServer> servers) {
    if (servers.size() > limits_.servers) servers.resize(limits_.servers);
    std::lock_guard<std::mutex> g(mutex_);
    servers_ = std::move(servers);
}

std::vector<ListedNapServer> NapsterDesk::servers() const {
    std::lock_guard<std::mutex> g(mutex_);
    return servers_;
}

std::string NapsterDesk::newQuery(const std::string& term) {
    NapsterQuery q;
    q.id = newSessionId();
    q.term = term;
    std::lock_guard<std::mutex> g(mutex_);
    // queryOrder_ lists the ids of queries_ oldest first, so both must drop an id together.
    while (queryOrder_.size() >= limits_.queries) {
        queries_.erase(queryOrder_.front());
        queryOrder_.pop_front();
    }
    queryOrder_.push_back(q.id);
    // Copied first, because the next line moves q away, its id included.
    const std::string id = q.id;
    queries_.emplace(id, std::move(q));
    return id;
}

std::optional<NapsterQuery> NapsterDesk::query(const std::string& id) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = queries_.find(id);
    if (it == queries_.end()) return std::nullopt;
    return it->second;
}

bool NapsterDesk::storeResults(const std::string& id, const std::string& serverAddress, const std::string& serverPort,
                               std::vector<NapsterResultRow> rows) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = queries_.find(id);
    // Also the case for a query that newQuery has evicted in the meantime: its late results are
    // refused.
    if (it == queries_.end()) return false;
    if (rows.size() > limits_.resultsPerQuery) rows.resize(limits_.resultsPerQuery);
    it->second.answered = true;
    it->second.serverAddress = serverAddress;
    it->second.serverPort = serverPort;
    it->second.results = std::move(rows);
    return true;
}

}  // namespace tdv::refservice
