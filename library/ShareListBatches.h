#pragma once
// The two pending share-list batches (MP3 files with their tag data, other files with
// their type), posted to the service 50 entries at a time and at the end of a rebuild,
// and the leech report.
#include "core/SessionValues.h"
#include "library/MediaKind.h"
#include "library/Mp3Info.h"
#include "platform/Clock.h"
#include "platform/Sync.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tdv::library {

inline constexpr int BatchLimit = 50;
inline constexpr int UploadAttempts = 10;

inline constexpr const char* Mp3SharePage = "/stuff/tdv/MP3share.asp";
inline constexpr const char* OtherSharePage = "/stuff/tdv/MP3share_others.asp";
inline constexpr const char* LeechPage = "/stuff/tdv/MP3_Leech.asp";

// Each text holds the values of all pending entries joined by "|".
struct Mp3Entries {
    int count = 0;
    std::string Name, Path, Freq, Bits, Genre, Size, Title, Artist, Album, Comment, Year;
};

struct OtherEntries {
    int count = 0;
    std::string Name, Path, Size, Type;
};

// A batch is its entries and the lock held while they are added or sent.
struct Mp3Batch : Mp3Entries {
    mutable platform::RecursiveLock lock;
};

struct OtherBatch : OtherEntries {
    mutable platform::RecursiveLock lock;
};

enum UploadMode { UploadBoth = 0, UploadMp3 = 1, UploadOther = 2 };

// Whether the file of that name in that folder is a download not yet whole; such a file
// is never shared.
using UnfinishedFileCheck = std::function<bool(const std::string& folder, const std::string& fileName)>;

class ShareListBatches {
public:
    // The session values give the login state, the host and the identity posted; the
    // clock the requests' time-outs and stop flag. isUnfinished (when set) names the files
    // that are left out.
    ShareListBatches(const core::SessionValues& values, platform::Clock& clock, UnfinishedFileCheck isUnfinished = {});
    ShareListBatches(const ShareListBatches&) = delete;
    ShareListBatches& operator=(const ShareListBatches&) = delete;

    // Both drop the entry while logged out or while its file is an unfinished download; a
    // full batch is sent before the entry is added.
    void AddToMp3Batch(const std::string& fileName, const std::string& folder, const Mp3Info& info,
                       std::int64_t fileSize);
    void AddToOtherBatch(const std::string& fileName, const std::string& folder, std::int64_t fileSize,
                         MediaKind kind);

    // True when every batch asked for was sent; false while logged out (both batches are
    // emptied then) or after ten failed attempts for a batch.
    bool UploadShareList(int mode);

    // Posts the leech report once (the session has set its leech mode); failures are ignored.
    void PostLeechReport(bool leech);

    // Entries sent successfully since the session last set it to 0.
    int SharedFileCount() const { return sharedFileCount_.load(); }
    void setSharedFileCount(int count) { sharedFileCount_.store(count); }

    // Copies of what is pending, taken under each batch's lock.
    Mp3Entries pendingMp3s() const;
    OtherEntries pendingOthers() const;

private:
    template <typename Batch>
    bool sendBatch(Batch& batch, const char* page);
    bool postForm(const std::string& page, const std::string& body);
    std::string identityPairs(int count) const;

    bool leftOut(const std::string& fileName, const std::string& folder) const;

    const core::SessionValues& values_;
    platform::Clock& clock_;
    const UnfinishedFileCheck isUnfinished_;
    Mp3Batch mp3_;
    OtherBatch other_;
    std::atomic<int> sharedFileCount_{0};
};

}  // namespace tdv::library
