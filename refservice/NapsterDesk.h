#pragma once
// What the service keeps for the Napster gateway of its clients: the Napster accounts it
// hands out (set through the admin interface), the record of the Napster sessions opened
// and ended with them, the servers its napigator-style list names, and the searches its
// web site asked for with the results the clients posted. Held in memory; every part is
// bounded, the oldest entries leaving first.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tdv::refservice {

struct NapsterAccount {
    std::string name;
    std::string password;
};

struct NapsterSessionEntry {
    std::string sessionId;  // the client's session with this service
    std::string account;
    bool finished = false;
};

struct ListedNapServer {
    std::string address;
    std::uint16_t port = 0;
};

// One result as the client posts it; the name with the client's substitutions undone.
struct NapsterResultRow {
    std::string name, size, freq, bits, speed, md5;
};

struct NapsterQuery {
    std::string id;
    std::string term;
    bool answered = false;
    std::string serverAddress;  // the Napster server the client searched
    std::string serverPort;
    std::vector<NapsterResultRow> results;
};

struct NapsterDeskLimits {
    std::size_t accounts = 1000;
    std::size_t sessions = 10000;
    std::size_t queries = 1000;
    std::size_t resultsPerQuery = 1000;
    std::size_t servers = 100;
};

class NapsterDesk {
public:
    explicit NapsterDesk(NapsterDeskLimits limits = {});

    // False when the table is full and the name is new.
    bool putAccount(const NapsterAccount& account);
    // The account with the fewest sessions still open (ties: the first name), recorded as
    // opened by the session; nothing without accounts. A session counts as open until its
    // Finish, or until its service session ends (isLoggedIn says false).
    std::optional<NapsterAccount> startSession(const std::string& sessionId,
                                               const std::function<bool(const std::string&)>& isLoggedIn);
    // Ends the session's latest open Napster session; false when it has none.
    bool finishSession(const std::string& sessionId);
    std::vector<NapsterSessionEntry> sessions() const;

    void setServers(std::vector<ListedNapServer> servers);  // cut to the limit
    std::vector<ListedNapServer> servers() const;

    // A fresh query and its id.
    std::string newQuery(const std::string& term);
    std::optional<NapsterQuery> query(const std::string& id) const;
    // Replaces the query's results; false for an unknown query.
    bool storeResults(const std::string& id, const std::string& serverAddress, const std::string& serverPort,
                      std::vector<NapsterResultRow> rows);
    const NapsterDeskLimits& limits() const { return limits_; }

private:
    const NapsterDeskLimits limits_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> accounts_;  // name -> password, in name order
    std::deque<NapsterSessionEntry> sessions_;
    std::vector<ListedNapServer> servers_;
    std::map<std::string, NapsterQuery> queries_;
    std::deque<std::string> queryOrder_;
};

}  // namespace tdv::refservice
