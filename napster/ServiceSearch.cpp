// Searches on behalf of the service: one thread per ticket, the results posted back.
#include "napster/Napster.h"

#include "napster/ResultsPost.h"

#include <algorithm>
#include "service/http/ReplyText.h"
#include "service/http/ServiceRequest.h"

namespace tdv::napster {

// True means that a search thread was started, not that the search succeeded. False means the
// ticket text did not parse or the program is stopping.
bool Napster::startServiceSearch(const std::string& ticketText) {
    auto search = parseSearchTicket(ticketText);
    if (!search) return false;
    std::lock_guard<std::mutex> g(startMutex_);
    if (stopping_.load()) return false;
    // The lambda owns the search, because the local one ends with this call while the thread may
    // still run.
    searches_.start([this, s = std::move(*search)] { searchThread(s); });
    return true;
}

void Napster::searchThread(const NapSearch& search) {
    const Hold hold(*this);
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
    // No more results are read than the search asked for.
    const auto asked = static_cast<std::size_t>(std::max(search.maxResults, 0));
    std::size_t read = 0;
    int type = NapReadNothing;
    while (read < asked && !stopping() && (type = readNapMessage(payload)) == NapMsgSearchResult) {
        ++read;
        auto result = parseSearchResult(payload);
        if (result && (collectInto || postableResult(*result))) results.push_back(std::move(*result));
    }
    // At the count the search's end must come next. A server that sends more than asked
    // (or nothing) leaves the connection out of step for whoever reads next: it goes, and
    // with it the cache these results would have joined.
    if (read == asked && !stopping()) {
        type = readNapMessage(payload);
        if (type != NapMsgSearchEnd && type != NapMsgError) dropConnection();
    }
    if (collectInto) {
        collectInto->insert(collectInto->end(), results.begin(), results.end());
        return true;
    }
    if (stopping() || !postResults(search, searched, results)) return false;
    // Results name users of the server searched; a dropped connection took that server.
    if (serverSocket_.valid())
        for (NapResult& r : results) cacheResult(std::move(r));
    return true;
}

bool Napster::postResults(const NapSearch& search, const NapServer& searched, const std::vector<NapResult>& results) {
    const std::string body =
        resultsFormBody(c_.values.sessionUserId(), search, searched.address, searched.port, results);
    // The first attempt is made however little of the turn is left (its wait then ends at
    // the request's floor); a further one only while the turn lasts.
    for (int attempt = 0; attempt < ResultsPostAttempts && !stopping() && (attempt == 0 || holdLeftMs() > 0);
         ++attempt) {
        try {
            service::ServiceRequest request(c_.clock, c_.values);
            request.limitTime(holdLeftMs());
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
