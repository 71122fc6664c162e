/*
 * Checks how readPushRequests turns a count and a string of relayed entries into a list of request
 * texts. Good input comes from entry(), which uses the service's own writer, and spoiled input
 * from handEntry(), which builds the same shape by hand so that a length or a value can be
 * changed. Tables of cases go through expectTexts, which compares the whole list returned and so
 * shows how far a bad entry affects the ones around it.
 */
#include "transfer/uploads/PushRequestEntries.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/Scrambler.h"
#include "refservice/Replies.h"

namespace tdv::transfer {
namespace {

using Texts = std::vector<std::string>;

// 36 bytes long, the figure that the hand-written lengths "36", "-36" and "40" below play on.
const std::string A = "/music?a.mp3?10.0.0.2?6699?5000?2002";
const std::string B = "/music/rock?b c.mp3?10.0.0.3?7000?123?3003";

// An entry as the reference service writes it into the heartbeat.
std::string entry(const std::string& text) { return refservice::relayRecord(text); }

// An entry written by hand: the length as given, then the scrambled bytes of `text` as
// decimals with the comma after each, passed through `edit` first.
std::string handEntry(const std::string& length, const std::string& text,
                      const std::function<void(std::vector<std::string>&)>& edit = {}) {
    std::vector<std::string> values;
    // Going through unsigned char gives 0 to 255; a plain char may be signed, and a byte of 200
    // would then be written as -56.
    for (unsigned char c : core::Scramble(text, 1)) values.push_back(std::to_string(c));
    if (edit) edit(values);
    std::string out = length + "?";
    for (const auto& v : values) out += v + ",";
    return out;
}

struct Case {
    const char* what;
    int count;
    std::string records;
    Texts texts;
};

void expectTexts(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readPushRequests(c.count, c.records), c.texts);
    }
}

// The count is an upper bound: 5 with two entries still gives two texts, and 1 leaves the second
// entry unread.
TEST(PushRequestEntries, ReadsWhatTheServiceWrites) {
    expectTexts({
        {"one", 1, entry(A), {A}},
        {"two, no separator between", 2, entry(A) + entry(B), {A, B}},
        {"count larger than the entries", 5, entry(A) + entry(B), {A, B}},
        {"count smaller: the rest is left", 1, entry(A) + entry(B), {A}},
        {"count 0", 0, entry(A), {}},
        {"negative count", -1, entry(A), {}},
        {"no records", 3, "", {}},
        {"an empty entry", 2, entry("") + entry(A), {"", A}},
        {"255 bytes", 1, entry(std::string(255, 'x')), {std::string(255, 'x')}},
        {"a NUL ends the text", 1, entry(std::string("ab\0cd", 5)), {"ab"}},
    });
}

// What decides is whether the end of the bad entry can still be found. With a good length and the
// right number of commas, as when v[3] is "1x", that entry is dropped and B is still read. With a
// wrong or unreadable length the reading stops and the texts before it are kept. Length 3 for A
// gives "/mu", and the 33 values left over are then taken for a length, which fails.
TEST(PushRequestEntries, ShortAndMalformedEntries) {
    const std::string a = entry(A);
    expectTexts({
        {"text ends inside the values", 2, entry(A) + entry(B).substr(0, 20), {A}},
        {"last comma missing", 1, a.substr(0, a.size() - 1), {}},
        {"length without its \"?\"", 1, "36", {}},
        {"length larger than the values", 2, handEntry("40", A), {}},
        {"length smaller: the rest reads as the next length", 2, handEntry("3", A) + entry(B), {A.substr(0, 3)}},
        {"length not a number", 2, "x?" + entry(A), {}},
        {"negative length", 2, handEntry("-36", A) + entry(B), {}},
        {"empty length", 2, "?" + entry(A), {}},
        {"blank before the length", 1, " " + entry(A), {}},
        {"value not a number: that entry only", 2,
         handEntry(std::to_string(A.size()), A, [](auto& v) { v[3] = "1x"; }) + entry(B), {B}},
        {"empty value: that entry only", 2,
         handEntry(std::to_string(A.size()), A, [](auto& v) { v[0] = ""; }) + entry(B), {B}},
        {"negative value: that entry only", 2,
         handEntry(std::to_string(A.size()), A, [](auto& v) { v[0] = "-" + v[0]; }) + entry(B), {B}},
        {"over 255 bytes: skipped, the next one read", 2, entry(std::string(256, 'x')) + entry(B), {B}},
        {"a length of many digits", 2, "99999999999999999999999?" + entry(A), {}},
    });
}

TEST(PushRequestEntries, EachValueCountsModulo256) {
    // 10^8 is a multiple of 256, so digits put in front of an eight-digit value leave
    // its low byte alone, however many there are.
    const auto written = [](const std::string& front) {
        return handEntry(std::to_string(A.size()), A, [&](std::vector<std::string>& v) {
            for (auto& value : v) {
                const unsigned n = static_cast<unsigned>(std::stoul(value));
                char eight[9];
                std::snprintf(eight, sizeof eight, "%08u", n);
                // A byte of 65 becomes 321 with no front, 700000065 with "7" and a 48-digit number
                // with forty nines; each leaves 65 modulo 256.
                value = front.empty() ? std::to_string(n + 256) : front + eight;
            }
        });
    };
    EXPECT_EQ(readPushRequests(1, written("")), Texts{A}) << "each value 256 above its byte";
    EXPECT_EQ(readPushRequests(1, written("7")), Texts{A});
    EXPECT_EQ(readPushRequests(1, written(std::string(40, '9'))), Texts{A}) << "far past any integer type";
}

}  // namespace
}  // namespace tdv::transfer
