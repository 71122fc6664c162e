#pragma once
// The results of a search as the service takes them: one form whose list fields hold one
// entry per result, joined by "|".
#include "napster/NapResult.h"
#include "napster/NapSearch.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tdv::napster {

inline constexpr const char* ResultsPath = "/stuff/otherservers/HandleResults.asp";
inline constexpr int ResultsPostAttempts = 10;
inline constexpr std::size_t ResultsReplyBytes = 9;

// Whether the result's posted fields can stand in the form: a "|" in the name, or a byte
// in the md5 that ends a value or an entry, would shift every entry after it.
bool postableResult(const NapResult& result);

std::string resultsFormBody(const std::string& userId, const NapSearch& search, const std::string& serverAddress,
                            std::uint16_t serverPort, const std::vector<NapResult>& results);

// The first bytes of the reply: "Spam" and a "?" among them accept the results.
bool resultsAccepted(const std::string& reply);

}  // namespace tdv::napster
