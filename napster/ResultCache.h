#pragma once
// The results of recent searches, kept for a few minutes because a download of one of
// them needs the nick of the user offering it. Results of one md5 stand together, the
// fastest link first. Not locked itself: its owner guards it with napsterLock.
#include "napster/NapResult.h"

#include <list>
#include <optional>
#include <string>

namespace tdv::napster {

inline constexpr int AgingCredit = 5;  // taken from every result at each aging pass

class ResultCache {
public:
    void insert(NapResult result);
    // Removes and returns the first result that matches what is wanted (matchesWanted).
    std::optional<NapResult> take(const ResultWanted& wanted);
    // Takes AgingCredit from every result; results left with 0 or less go.
    void age();
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    const std::list<NapResult>& entries() const { return entries_; }

private:
    std::list<NapResult> entries_;
};

}  // namespace tdv::napster
