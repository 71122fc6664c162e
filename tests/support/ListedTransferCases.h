#pragma once
// The lookups of the transfer list as a table: which listed record a pushed file or a
// peer's request finds. Shared by the main window's list and the list kept without windows.
#include "transfer/records/TransferRef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tdv::test {

// The records, in the order they are listed (so the last one is the top row).
inline std::vector<transfer::TransferRef> makeListedRecords() {
    using transfer::TransferRecord;
    auto entry = [](std::int32_t kind, const char* name, const char* size, const char* peer) {
        const std::string text =
            std::string("music?") + name + "?10.0.0.7?6699?" + size + "?x?" + peer + "?44100?128";
        return TransferRecord::fromTicketEntry(kind, text.c_str());
    };
    std::vector<transfer::TransferRef> records;
    records.push_back(entry(transfer::KindRelayed, "song.mp3", "5000", "42"));    // 0
    records.push_back(entry(transfer::KindDirect, "song.mp3", "5000", "42"));     // 1
    records.push_back(entry(transfer::KindRelayed, "Song.mp3", "5000", "42"));    // 2
    records.push_back(entry(transfer::KindRelayed, "song.mp3", "6000", "42"));    // 3
    records.push_back(entry(transfer::KindRelayed, "song.mp3", "5000", "43"));    // 4
    records.push_back(TransferRecord::fromPushRequest("shared?song.mp3?10.0.0.9?7000?5000?42"));  // 5: a pushed upload
    records.push_back(entry(transfer::KindRelayed, "other.mp3", "05000", "42"));  // 6: size text with a leading 0
    return records;
}

struct LookupCase {
    const char* name;
    bool claim;  // claimWaitingTransfer, else findListedTransfer
    const char* peer;
    const char* file;
    std::int64_t size;
    int expected;  // index into the records; -1: none
};

// Run in this order against one list: claims mark their rows.
inline const std::vector<LookupCase>& lookupCases() {
    static const std::vector<LookupCase> cases = {
        {"FindTakesTheTopRowThatMatches", false, "42", "song.mp3", 5000, 5},
        {"FindComparesTheNameExactly", false, "42", "Song.mp3", 5000, 2},
        {"FindComparesTheSize", false, "42", "song.mp3", 6000, 3},
        {"FindComparesThePeer", false, "43", "song.mp3", 5000, 4},
        {"FindReadsTheSizeAsANumber", false, "42", "other.mp3", 5000, 6},
        {"FindWithAnUnknownPeer", false, "44", "song.mp3", 5000, -1},
        {"FindWithAnotherSize", false, "42", "song.mp3", 5001, -1},
        {"FindWithPartOfTheName", false, "42", "song", 5000, -1},
        {"ClaimSkipsUploadsAndDirectDownloads", true, "42", "song.mp3", 5000, 0},
        {"ClaimOnlyOnce", true, "42", "song.mp3", 5000, -1},
        {"FindStillListsAClaimedRow", false, "42", "song.mp3", 5000, 5},
        {"ClaimAnotherRelayedRow", true, "42", "Song.mp3", 5000, 2},
        {"ClaimWithAnotherSize", true, "42", "song.mp3", 6001, -1},
    };
    return cases;
}

}  // namespace tdv::test
