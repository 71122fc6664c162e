/*
 * Builds the form that posts search results and judges the reply to it. A result has to pass
 * postableResult before it reaches resultsFormBody, which puts the md5 in unescaped and relies on
 * that check.
 */
#include "napster/ResultsPost.h"

#include "service/http/RequestBytes.h"
#include "service/http/ServiceRequest.h"

#include <functional>

namespace tdv::napster {

namespace {

// The bar goes before each entry but the first, so three results give two bars and an empty list
// gives an empty value.
std::string joined(const std::vector<NapResult>& results, const std::function<std::string(const NapResult&)>& field) {
    std::string out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i) out += '|';
        out += field(results[i]);
    }
    return out;
}

std::string formSafe(std::string text) {
    service::FormSafe(text);
    return text;
}

}  // namespace

bool postableResult(const NapResult& result) {
    // The test is on the base name because that, and not the full file name, is what gets posted.
    if (resultBaseName(result.fileName).find('|') != std::string::npos) return false;
    return service::carriedAsIs(result.md5, service::RequestPlace::FormValue);
}

std::string resultsFormBody(const std::string& userId, const NapSearch& search, const std::string& serverAddress,
                            std::uint16_t serverPort, const std::vector<NapResult>& results) {
    const auto number = [](int value) { return std::to_string(value); };
    // Each list walks the same vector in the same order, so entry i of every list belongs to
    // result i; a field that skipped a result would break that pairing.
    return "UserID=" + userId + "&QueryID=" + search.queryId + "&IP=" + serverAddress +
           "&Port=" + std::to_string(serverPort) + "&Num=" + std::to_string(results.size()) +
           "&Name=" + joined(results, [](const NapResult& r) { return formSafe(resultBaseName(r.fileName)); }) +
           "&Size=" + joined(results, [&](const NapResult& r) { return number(r.size); }) +
           "&Freq=" + joined(results, [&](const NapResult& r) { return number(r.frequency); }) +
           "&Bits=" + joined(results, [&](const NapResult& r) { return number(r.bitrate); }) +
           "&Speed=" + joined(results, [](const NapResult& r) { return std::to_string(r.linkSpeed); }) +
           "&MD5=" + joined(results, [](const NapResult& r) { return r.md5; }) +
           "&SearchTerm=" + formSafe(search.term) + "&SearchBits=" + number(search.bitrate) +
           "&SearchFreq=" + number(search.frequency);
}

bool resultsAccepted(const std::string& reply) {
    const std::string head = reply.substr(0, ResultsReplyBytes);
    // "Spam 12?" is accepted; in "Spam 123456?" the question mark lies beyond the first nine
    // bytes, so it is refused. An empty or shorter reply fails the comparison as well.
    return head.find('?') != std::string::npos && head.compare(0, 4, "Spam") == 0;
}

}  // namespace tdv::napster
