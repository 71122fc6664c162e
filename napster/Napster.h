#pragma once
// The Napster gateway: the program's one connection to a Napster server, the searches the
// service asks for, and the cache of their results. One object exists for the whole run.
//
// napsterLock serialises every use of the connection and the cache. Its holders: a
// search for its whole length (connection, query, results post), the aging pass, and
// what a download needs (a cached result, its request and the acknowledgement). The
// members marked "under napsterLock" expect the caller to hold it; every dialogue they run
// with a Napster host ends within its time-out, so a host that stops talking never holds
// the lock longer than that.
#include "napster/MessageReader.h"
#include "napster/NapResult.h"
#include "napster/NapSearch.h"
#include "napster/NapsterNeeds.h"
#include "napster/ResultCache.h"
#include "napster/ServerDiscovery.h"
#include "platform/Socket.h"
#include "platform/Sync.h"
#include "service/session/ServiceThreads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tdv::napster {

inline constexpr std::uint64_t AgingPeriodMs = 300000;
inline constexpr int LoginAttemptsPerServer = 3;
inline constexpr int ConnectPasses = 50;
inline constexpr std::uint64_t LoggedOutRecheckMs = 15000;
inline constexpr std::uint64_t AccountRetryPauseMs = 500;
// The longest one holder keeps napsterLock for its dialogues with the Napster hosts,
// however they behave: reads, connects, sends and waits get what is left of it.
inline constexpr std::uint64_t MaxNapsterHoldMs = 60000;

class Napster {
public:
    // Starts the aging thread.
    explicit Napster(NapsterCollaborators c);
    // Ends the aging thread and waits for the searches (each ends within its time-outs),
    // then drops the connection.
    ~Napster();
    Napster(const Napster&) = delete;
    Napster& operator=(const Napster&) = delete;

    platform::RecursiveLock& napsterLock() const { return lock_; }

    // napsterLock for one holder's turn. The outermost turn starts the MaxNapsterHoldMs
    // that every dialogue of the turn, nested turns included, has to end within.
    class Hold {
    public:
        explicit Hold(const Napster& napster);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        const Napster& napster_;
    };
    // Under napsterLock: program time left of the current turn; without a Hold there is
    // no limit beyond each dialogue's own time-out.
    std::uint64_t holdLeftMs() const;

    // --- under napsterLock ---

    // Header and payload as three sends. False when there is no connection or a send failed.
    bool sendNapMessage(std::uint16_t type, const std::string& payload);
    // The type of the next message that is not statistics or the message of the day, or a
    // NapReadCode (NapReadBroken and NapReadTooLong have dropped the connection). With
    // transferActive given, a false answer before a receive ends the read with NapReadNothing.
    int readNapMessage(std::string& payload, const StillActive& transferActive = {});
    // Connects to the chosen server and logs in with loginPayload; true when acknowledged.
    bool loginToServer();
    // True when a logged-in connection exists on return. forceNew: drop any connection and
    // choose a server again.
    bool ensureConnected(bool forceNew);
    // Closes the connection, reports the end of an accounted session, frees the cache.
    void dropConnection();
    // Sets the server to log in to.
    bool pickServer();
    // Start: the login payload, or nothing. Finish: reports the end, returns nothing; it is
    // not sent while the client is logged out of the service, whose logout ended the
    // session it would name, so it never holds up exit.
    std::optional<std::string> reportNapsterSession(bool finish);
    // Sends the query and collects its results. Without collectInto the results are posted
    // to the service and, once accepted, cached; the post's outcome is returned. With a list
    // the results are appended to it and the result is true (false when the query could not
    // be sent).
    bool runSearch(const NapSearch& search, std::vector<NapResult>* collectInto);
    void cacheResult(NapResult result);
    std::optional<NapResult> takeCachedResult(const ResultWanted& wanted);
    // An empty cache drops the connection; otherwise every result ages.
    void agingPass();

    // --- from any thread (each takes napsterLock) ---

    struct ConnectionState {
        bool connected = false;
        std::string serverAddress;
        std::uint16_t serverPort = 0;
        std::string loginPayload;  // non-empty: the session is accounted with the service
    };
    ConnectionState connectionState() const;
    std::vector<NapResult> cachedResults() const;
    ServerSource serverSource() const;
    std::size_t queuedServers() const;

    // The ticket handler's entry for a "SearchOtherServers" ticket: parses it and runs the
    // search on a thread of its own. Returns at once; false when the ticket was dropped.
    bool startServiceSearch(const std::string& ticketText);
    int runningSearches() const { return searches_.running(); }
    bool waitForSearches(std::uint64_t realMs) { return searches_.waitForAll(realMs); }

private:
    void searchThread(const NapSearch& search);
    void agingThread();
    bool postResults(const NapSearch& search, const NapServer& searched, const std::vector<NapResult>& results);
    // Waits ms of program time; false when the gateway or the program is stopping.
    bool pause(std::uint64_t ms);
    bool stopping() const { return stopping_.load() || c_.clock.stopRequested(); }
    // A time-out of ms, cut to what is left of the turn.
    std::uint64_t withinHold(std::uint64_t ms) const { return std::min(ms, holdLeftMs()); }

    NapsterCollaborators c_;
    mutable platform::RecursiveLock lock_;  // napsterLock
    mutable int holdDepth_ = 0;            // under napsterLock
    mutable std::uint64_t holdEnd_ = 0;    // under napsterLock: tick count the turn ends at
    // Guarded by napsterLock.
    platform::TcpSocket serverSocket_;
    std::string serverAddress_;
    std::uint16_t serverPort_ = 0;
    std::string loginPayload_;
    ResultCache cache_;
    ServerDiscovery discovery_;

    std::mutex startMutex_;  // a search starts only while the gateway is not stopping
    std::atomic<bool> stopping_{false};
    service::ServiceThreads searches_;
    std::thread aging_;
};

}  // namespace tdv::napster
