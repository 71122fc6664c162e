/*
 * Keeps every posted entry in a vector per kind and finds entries by name through two row indexes
 * over them. store appends to the entries and to the unsorted recent_ index; once that grows too
 * long, or too many rows are dead, reindex merges it into sorted_. search scans both indexes and
 * merges the hits in the same order that reindex sorts by. A replaced entry is emptied and marked
 * dead but keeps its place, because positions serve as keys. Writers hold mutex_ exclusively and
 * readers share it.
 */
#include "refservice/SharedFiles.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace tdv::refservice {

namespace {

// The unsorted rows are folded in once they exceed this share of the sorted ones (and
// a floor), so the search's full pass over them stays short and the cost of folding
// spreads over many posts.
constexpr std::size_t RecentFloor = 4096;
// With 80,000 sorted rows the recent ones are folded in above 10,000; below 32,768 sorted rows the
// floor of 4,096 decides.
constexpr std::size_t RecentShare = 8;

// Only A to Z change, byte for byte, so UTF-8 sequences stay intact and the length is the same.
// Names and search terms must both pass through here to match.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The length goes first, so a field may hold any byte without a separator; "abc" takes 7 bytes. It
// is in the machine's own byte order, which is enough for data that stays in memory.
void appendField(std::string& packed, const std::string& field) {
    const auto n = static_cast<std::uint32_t>(field.size());
    char length[sizeof n];
    std::memcpy(length, &n, sizeof n);
    packed.append(length, sizeof n);
    packed += field;
}

// Reverses appendField and relies on its layout. An empty field still yields an empty string, but
// the emptied text of a dead entry yields no fields at all.
std::vector<std::string> unpack(const std::string& packed) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at + sizeof(std::uint32_t) <= packed.size();) {
        std::uint32_t n = 0;
        std::memcpy(&n, packed.data() + at, sizeof n);
        at += sizeof n;
        out.emplace_back(packed, at, n);
        at += n;
    }
    return out;
}

std::size_t fieldCount(ShareKind kind) { return kind == ShareKind::Mp3 ? Mp3ShareFields : OtherShareFields; }

}  // namespace

// starts has one more element than rows, its last being the end of names. Adding "ab" and "cde"
// gives names "abcde" and starts 0, 2, 5.
void SharedFiles::NameRows::add(std::string_view lowerName, RowRef row) {
    names.append(lowerName);
    starts.push_back(names.size());
    rows.push_back(row);
}

// A member's id is its position in memberNames_ and in both lists_, which grow together so that
// the id is valid in each. Ids are not given back.
std::uint32_t SharedFiles::memberId(const std::string& member) {
    auto [it, added] = memberIds_.emplace(member, static_cast<std::uint32_t>(memberNames_.size()));
    if (added) {
        memberNames_.push_back(member);
        for (auto& lists : lists_) lists.emplace_back();
    }
    return it->second;
}

void SharedFiles::store(const std::string& sessionId, const std::string& member, ShareKind kind,
                        const std::vector<std::vector<std::string>>& entries) {
    const std::size_t fields = fieldCount(kind);
    // Checked before the lock and before the first change, so a bad batch leaves nothing half
    // stored.
    for (const auto& e : entries)
        if (e.size() != fields) throw std::invalid_argument("share entry with the wrong number of fields");

    std::unique_lock<std::shared_mutex> guard(mutex_);
    const int k = static_cast<int>(kind);
    const std::uint32_t id = memberId(member);
    // Taken after memberId, which may grow lists_ and so invalidate references into it.
    std::vector<std::uint32_t>& list = lists_[k][id];
    // The insert succeeds only the first time this session posts this kind; the suffix keeps the
    // two kinds apart.
    if (postedKinds_.insert(sessionId + (kind == ShareKind::Mp3 ? "\nmp3" : "\nother")).second) {
        for (std::uint32_t index : list) {
            Entry& old = entries_[k][index];
            // The entry is not erased, since that would shift the seq of those behind it. Its
            // index row stays as well until the next reindex, counted in deadRows_; the swap gives
            // the text's memory back at once.
            old.alive = false;
            std::string().swap(old.fields);
        }
        deadRows_ += list.size();
        list.clear();
    }
    for (const auto& e : entries) {
        Entry stored;
        stored.member = id;
        for (const std::string& f : e) appendField(stored.fields, f);
        const auto index = static_cast<std::uint32_t>(entries_[k].size());
        entries_[k].push_back(std::move(stored));
        list.push_back(index);
        recent_.add(lowerAscii(e[0]), {kind, index});
    }
    const std::size_t live = sorted_.rows.size() + recent_.rows.size() - deadRows_;
    // Dead rows alone can trigger the fold: 3,000 dead against 2,000 live do so even when the
    // recent index is short.
    if (recent_.rows.size() > std::max(RecentFloor, sorted_.rows.size() / RecentShare) || deadRows_ > live)
        reindex();
}

// A total order, as two different rows differ at least in kind or index. The sort, the merge in
// reindex and the merge in search must all use it, or the results would lose their order.
bool SharedFiles::rowBefore(const NameRows& a, std::size_t i, const NameRows& b, std::size_t j) const {
    if (int c = a.name(i).compare(b.name(j)); c != 0) return c < 0;
    const RowRef x = a.rows[i], y = b.rows[j];
    const std::string& mx = memberNames_[entry(x).member];
    const std::string& my = memberNames_[entry(y).member];
    if (int c = mx.compare(my); c != 0) return c < 0;
    if (x.kind != y.kind) return x.kind == ShareKind::Mp3;
    return x.index < y.index;
}

// Needs mutex_ held exclusively. Only the recent rows are sorted; the sorted ones are merged in
// with one pass.
void SharedFiles::reindex() {
    std::vector<std::size_t> recent;
    recent.reserve(recent_.rows.size());
    for (std::size_t i = 0; i < recent_.rows.size(); ++i)
        if (entry(recent_.rows[i]).alive) recent.push_back(i);
    std::sort(recent.begin(), recent.end(),
              [&](std::size_t i, std::size_t j) { return rowBefore(recent_, i, recent_, j); });

    NameRows merged;
    merged.names.reserve(sorted_.names.size() + recent_.names.size());
    merged.starts.reserve(sorted_.rows.size() + recent.size() + 1);
    merged.rows.reserve(sorted_.rows.size() + recent.size());
    std::size_t i = 0, j = 0;
    while (i < sorted_.rows.size() || j < recent.size()) {
        // Dead recent rows were left out above, so only the sorted side has to be skipped here.
        if (i < sorted_.rows.size() && !entry(sorted_.rows[i]).alive) {
            ++i;
            continue;
        }
        const bool fromSorted =
            j == recent.size() || (i < sorted_.rows.size() && rowBefore(sorted_, i, recent_, recent[j]));
        if (fromSorted) {
            merged.add(sorted_.name(i), sorted_.rows[i]);
            ++i;
        } else {
            merged.add(recent_.name(recent[j]), recent_.rows[recent[j]]);
            ++j;
        }
    }
    sorted_ = std::move(merged);
    // A fresh object rather than cleared vectors, because add needs the leading 0 in starts.
    recent_ = NameRows();
    deadRows_ = 0;
}

std::vector<std::vector<std::string>> SharedFiles::of(const std::string& member) const {
    std::shared_lock<std::shared_mutex> guard(mutex_);
    std::vector<std::vector<std::string>> out;
    auto it = memberIds_.find(member);
    // An unknown member has an empty list, not an error. The lists hold live entries only, as
    // store clears them when it replaces, so alive needs no test below.
    if (it == memberIds_.end()) return out;
    for (int k = 0; k < 2; ++k)
        for (std::uint32_t index : lists_[k][it->second]) out.push_back(unpack(entries_[k][index].fields));
    return out;
}

// The entry must be alive: a dead one unpacks to no fields, and f[0] would be out of range. Field
// 3 is the frequency for an MP3 but the type letter for the others.
SharedFile SharedFiles::fileOf(RowRef r) const {
    const Entry& e = entry(r);
    std::vector<std::string> f = unpack(e.fields);
    SharedFile file;
    file.kind = r.kind;
    file.seq = static_cast<long long>(r.index) + 1;
    file.member = memberNames_[e.member];
    file.name = f[0];
    file.folder = f[1];
    file.size = f[2];
    if (r.kind == ShareKind::Mp3) {
        file.freq = f[3];
        file.bitrate = f[4];
        file.type = "M";
    } else {
        file.freq = "0";
        file.bitrate = "0";
        file.type = f[3];
    }
    return file;
}

std::vector<SharedFile> SharedFiles::search(const std::string& term, std::size_t limit,
                                            const std::function<bool(const std::string&)>& listed) const {
    // Held through the whole search, including the calls to listed, which therefore must not call
    // store.
    std::shared_lock<std::shared_mutex> guard(mutex_);
    const std::string needle = lowerAscii(term);
    // Each member is asked once per search: -1 not yet, 0 no, 1 yes.
    std::vector<signed char> memberListed(memberNames_.size(), -1);
    auto wanted = [&](RowRef r) {
        const Entry& e = entry(r);
        if (!e.alive) return false;
        signed char& known = memberListed[e.member];
        if (known < 0) known = listed(memberNames_[e.member]) ? 1 : 0;
        return known == 1;
    };
    // Calls `take(row)` for every row whose own name holds the needle, in row order, until it returns false.
    auto scan = [&](const NameRows& rows, auto&& take) {
        const char* base = rows.names.data();
        const std::size_t total = rows.names.size();
        if (needle.empty()) {
            for (std::size_t i = 0; i < rows.rows.size(); ++i)
                if (!take(i)) return;
            return;
        }
        std::size_t at = 0;
        while (at + needle.size() <= total) {
            // The joined names are searched as one text, which avoids a separate search for each
            // name.
            const void* hit = ::memmem(base + at, total - at, needle.data(), needle.size());
            if (!hit) return;
            const std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
            // The row whose name the hit starts in; a hit that runs into the next name is none.
            const std::size_t row =
                static_cast<std::size_t>(std::upper_bound(rows.starts.begin(), rows.starts.end(), pos) -
                                         rows.starts.begin()) - 1;
            // With the names "ab" and "cde", the term "bc" is found at 1 but ends at 3, past the
            // first name's end at 2. The scan resumes one byte on, since a real match may begin
            // inside the false one.
            if (pos + needle.size() > rows.starts[row + 1]) {
                at = pos + 1;
                continue;
            }
            if (!take(row)) return;
            // Goes on at the next name, so a name holding the term twice is taken once.
            at = rows.starts[row + 1];
        }
    };

    std::vector<std::size_t> fromSorted;
    // These rows are already in result order, so the scan can stop at the limit. The recent ones
    // below are in posted order and must all be looked at before they are sorted.
    if (limit > 0)
        scan(sorted_, [&](std::size_t i) {
            if (wanted(sorted_.rows[i])) fromSorted.push_back(i);
            return fromSorted.size() < limit;
        });
    std::vector<std::size_t> fromRecent;
    if (limit > 0)
        scan(recent_, [&](std::size_t i) {
            if (wanted(recent_.rows[i])) fromRecent.push_back(i);
            return true;
        });
    std::sort(fromRecent.begin(), fromRecent.end(),
              [&](std::size_t i, std::size_t j) { return rowBefore(recent_, i, recent_, j); });

    std::vector<SharedFile> out;
    std::size_t i = 0, j = 0;
    // Merges the two ordered lists. At most limit sorted hits were needed, since recent hits can
    // only push them further back.
    while (out.size() < limit && (i < fromSorted.size() || j < fromRecent.size())) {
        if (j == fromRecent.size() ||
            (i < fromSorted.size() && rowBefore(sorted_, fromSorted[i], recent_, fromRecent[j])))
            out.push_back(fileOf(sorted_.rows[fromSorted[i++]]));
        else
            out.push_back(fileOf(recent_.rows[fromRecent[j++]]));
    }
    return out;
}

std::optional<SharedFile> SharedFiles::find(ShareKind kind, long long seq) const {
    std::shared_lock<std::shared_mutex> guard(mutex_);
    const auto& entries = entries_[static_cast<int>(kind)];
    // Checked at full width before the cast to 32 bits. The first entry has seq 1 and index 0; a
    // replaced entry's seq finds nothing rather than another file.
    if (seq < 1 || static_cast<unsigned long long>(seq) > entries.size()) return std::nullopt;
    const RowRef r{kind, static_cast<std::uint32_t>(seq - 1)};
    if (!entry(r).alive) return std::nullopt;
    return fileOf(r);
}

}  // namespace tdv::refservice
