#pragma once
// The members' share lists, held in memory: they are what a client posted during its
// session and go out with it, so they are never written to disk. The web site's search
// reads them through a name index kept in its own order (name without case, member,
// kind, seq), so that a term found in many names stops after the first rows it needs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tdv::refservice {

enum class ShareKind { Mp3, Other };

// Field counts of one shared entry, in the order the client posts them.
inline constexpr std::size_t Mp3ShareFields = 11;   // Name Path Size Freq Bits Genre Title Artist Album Comment Year
inline constexpr std::size_t OtherShareFields = 4;  // Name Path Size Type

// One shared file as the web site lists it, with its key for the download link.
struct SharedFile {
    ShareKind kind = ShareKind::Mp3;
    long long seq = 0;
    std::string member;
    std::string name;
    std::string folder;
    std::string size;
    std::string freq;     // "0" for files that are not MP3s
    std::string bitrate;  // kbit/s; "0" for files that are not MP3s
    std::string type;     // the media letter: "M" for MP3s, the posted type for the others
};

class SharedFiles {
public:
    SharedFiles() = default;
    SharedFiles(const SharedFiles&) = delete;
    SharedFiles& operator=(const SharedFiles&) = delete;

    // Stores one posted batch of a session. The session's first post of each kind
    // replaces the member's list of that kind; later posts add to it. Throws
    // std::invalid_argument for an entry with the wrong number of fields.
    void store(const std::string& sessionId, const std::string& member, ShareKind kind,
               const std::vector<std::vector<std::string>>& entries);
    // Every entry of the member: the MP3 entries first, then the others, each in posted order.
    std::vector<std::vector<std::string>> of(const std::string& member) const;

    // Shared files of the members `listed` accepts whose name holds `term`, ASCII letters
    // compared without case; ordered by name (without case), member, kind, seq; at most `limit`.
    std::vector<SharedFile> search(const std::string& term, std::size_t limit,
                                   const std::function<bool(const std::string& member)>& listed) const;
    std::optional<SharedFile> find(ShareKind kind, long long seq) const;

private:
    struct Entry {
        std::uint32_t member = 0;
        bool alive = true;
        std::string fields;  // each field as its length (4 bytes) and its bytes
    };
    struct RowRef {
        ShareKind kind;
        std::uint32_t index;  // into entries_[kind]
    };
    // Names in lower case, one after another; row i's name is names[starts[i], starts[i + 1]).
    struct NameRows {
        std::string names;
        std::vector<std::size_t> starts{0};
        std::vector<RowRef> rows;
        void add(std::string_view lowerName, RowRef row);
        std::string_view name(std::size_t i) const { return {names.data() + starts[i], starts[i + 1] - starts[i]}; }
    };

    std::uint32_t memberId(const std::string& member);
    const Entry& entry(RowRef r) const { return entries_[static_cast<int>(r.kind)][r.index]; }
    bool rowBefore(const NameRows& a, std::size_t i, const NameRows& b, std::size_t j) const;
    SharedFile fileOf(RowRef r) const;
    // Folds the unsorted rows into the sorted ones, leaving out entries no longer stored.
    void reindex();

    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, std::uint32_t> memberIds_;
    std::vector<std::string> memberNames_;
    std::vector<std::vector<std::uint32_t>> lists_[2];  // per kind, per member: indices in posted order
    std::vector<Entry> entries_[2];                      // per kind; an entry's seq is its index + 1
    std::unordered_set<std::string> postedKinds_;        // session id and kind of every first post
    NameRows sorted_;
    NameRows recent_;  // rows added since the last reindex, in posted order
    std::size_t deadRows_ = 0;
};

}  // namespace tdv::refservice
