/*
 * Keeps search results in one list, so that take, scanning from the front, meets the fastest
 * matching result of an md5 first.
 */
#include "napster/ResultCache.h"

#include <algorithm>

namespace tdv::napster {

void ResultCache::insert(NapResult result) {
    auto same = std::find_if(entries_.begin(), entries_.end(),
                             [&](const NapResult& r) { return r.md5 == result.md5; });
    // Within the run of its md5 the result goes before the first that is not faster.
    while (same != entries_.end() && same->md5 == result.md5 && same->linkSpeed > result.linkSpeed) ++same;
    // Into a run with speeds 9 and 5, a new 5 goes between them, ahead of the older 5. An md5 not
    // yet in the list is appended.
    entries_.insert(same, std::move(result));
}

std::optional<NapResult> ResultCache::take(const ResultWanted& wanted) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const NapResult& r) { return matchesWanted(r, wanted); });
    if (it == entries_.end()) return std::nullopt;
    NapResult out = std::move(*it);
    entries_.erase(it);
    return out;
}

void ResultCache::age() {
    // A lifetime of 12 goes 7, 2, -3, so that result leaves on the third pass.
    for (NapResult& r : entries_) r.lifetime -= AgingCredit;
    entries_.remove_if([](const NapResult& r) { return r.lifetime <= 0; });
}

}  // namespace tdv::napster
