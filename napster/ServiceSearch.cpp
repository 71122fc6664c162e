// Searches on behalf of the service: one thread per ticket, the results posted back.
#include "napster/Napster.h"

#include "napster/ResultsPost.h"
#include "service/http/ReplyText.h"
#include "service/http/ServiceRequest.h"

namespace tdv::napster {

bool Napster::startServiceSearch(const std::string& ticketText) {
    auto search = parseSearchTicket(ticketText);
    if (!search) return false;
    std::lock_guard<std::mutex> g(startMutex_);
    if (stopping_.load()) return false;
    searches_.start([this, s = std::move(*search)] { searchThread(s); });
    return true;
}

void Napster::searchThread(const NapSearch& search) {
    platform::LockGuard hold(lock_);
    if (stopping() || !ensureConnected(search.forceNew)) return;
    runSearch(search, nullptr);
}

bool Napster::runSearch(const NapSearch& search, std::vector<NapResult>* collectInto) {
    const auto query = buildQueryText(search);
    if (!query || !sendNapMessage(NapMsgSearch, *query)) return false;
    // The server searched, even if a read error drops the connection before the post.
    const NapServer searched{serverAddress_, serverPort_};
    std::vector<NapResult> results;
    std::string payload;
    while (!stopping() && readNapMessage(payload) == NapMsgSearchResult) {
        auto result = parseSearchResult(payload);
        if (result && (collectInto || postableResult(*result))) results.push_back(std::move(*result));
    }
    if (collectInto) {
        collectInto->insert(collectInto->end(), results.begin(), results.end());
        return true;
    }
    if (stopping() || !postResults(search, searched, results)) return false;
    for (NapResult& r : results) cacheResult(std::move(r));
    return true;
}

bool Napster::postResults(const NapSearch& search, const NapServer& searched, const std::vector<NapResult>& results) {
    const std::string body =
        resultsFormBody(c_.values.sessionUserId(), search, searched.address, searched.port, results);
    for (int attempt = 0; attempt < ResultsPostAttempts && !stopping(); ++attempt) {
        try {
            service::ServiceRequest request(c_.clock, c_.values);
            request.Open(ResultsPath, "POST", true);
            if (request.Send(service::FormContentTypeHeader, body) &&
                resultsAccepted(service::readReplyText(request, ResultsReplyBytes)))
                return true;
        } catch (...) {
            // An unreachable service counts as one attempt, like a refusal.
        }
    }
    return false;
}

}  // namespace tdv::napster
