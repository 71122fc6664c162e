// The connection to the Napster server: framing, login and (re)connection on demand.
#include "napster/Napster.h"

#include "napster/Redirector.h"

namespace tdv::napster {

bool Napster::sendNapMessage(std::uint16_t type, const std::string& payload) {
    const std::uint64_t timeout = withinHold(NapDialogueTimeoutMs);
    return serverSocket_.valid() && timeout > 0 && serverSocket_.setSendTimeout(timeout, c_.clock) &&
           sendNapMessageTo(serverSocket_, type, payload);
}

int Napster::readNapMessage(std::string& payload, const StillActive& transferActive) {
    const std::uint64_t budget = withinHold(NapReadBudgetMs);
    // The text is emptied so that the caller cannot take an earlier message for this reply.
    if (budget == 0) {
        payload.clear();
        return NapReadNothing;
    }
    NapReadOutcome outcome = readNapMessageFrom(serverSocket_, c_.clock, transferActive, budget);
    if (outcome.connectionLost) dropConnection();
    payload = std::move(outcome.payload);
    return outcome.result;
}

// A failed connect or send closes only the socket and keeps the address and payload, so the next
// attempt can reuse them. A refusal or a missing reply drops the whole session, and further
// attempts in that pass return at once.
bool Napster::loginToServer() {
    // A drop earlier in this pass (a refusal) has ended the session it would log in with.
    if (serverAddress_.empty() || loginPayload_.empty()) return false;
    if (!connectWithin(serverSocket_, serverAddress_, serverPort_, c_.clock, withinHold(NapDialogueTimeoutMs))) {
        serverSocket_.close();
        return false;
    }
    serverSocket_.setRecvTimeout(NapReadBudgetMs, c_.clock);
    if (!sendNapMessage(NapMsgLogin, loginPayload_)) {
        serverSocket_.close();
        return false;
    }
    std::string reply;
    const int type = readNapMessage(reply);
    // Servers refuse with this text under whatever type they choose.
    if (!isServerFullReply(reply) && type == NapMsgLoginAck) return true;
    // If the read already dropped the connection, this repeats it without a second finish report,
    // because the payload is empty by then.
    dropConnection();
    return false;
}

bool Napster::ensureConnected(bool forceNew) {
    if (serverSocket_.valid()) {
        if (!forceNew) return true;
        dropConnection();
    }
    const auto timeLeft = [this] { return holdLeftMs() > 0; };
    // The order within a pass matters: the drop clears the address, so the server is picked after
    // it, and the session is reported as started only once there is a server to log in to.
    for (int pass = 0; pass < ConnectPasses && !stopping() && timeLeft(); ++pass) {
        dropConnection();
        if (!pickServer()) continue;
        auto payload = reportNapsterSession(false);
        if (!payload) continue;
        // From here on a session counts as open, and dropConnection will report its end.
        loginPayload_ = std::move(*payload);
        for (int attempt = 0; attempt < LoginAttemptsPerServer && timeLeft(); ++attempt)
            if (loginToServer()) return true;
    }
    return false;
}

void Napster::dropConnection() {
    serverSocket_.close();
    // A non-empty payload marks a session reported as started but not yet finished; clearing it
    // afterwards keeps the finish to one report.
    if (!loginPayload_.empty()) {
        reportNapsterSession(true);
        loginPayload_.clear();
    }
    serverAddress_.clear();
    serverPort_ = 0;
    cache_.clear();
}

bool Napster::pickServer() {
    auto server = discovery_.pickServer(c_.values.behindFirewall(), withinHold(NapDialogueTimeoutMs));
    if (!server) return false;
    serverAddress_ = std::move(server->address);
    serverPort_ = server->port;
    return true;
}

}  // namespace tdv::napster
