#pragma once
// The two pending share-list batches (MP3 files with their tag data, other files with
// their type), posted to the service 50 entries at a time and at the end of a rebuild,
// and the leech report.
#include "library/MediaKind.h"
#include "library/Mp3Info.h"
#include "platform/Sync.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tdv::library {

inline constexpr int BatchLimit = 50;
inline constexpr int UploadAttempts = 10;

inline constexpr const char* Mp3SharePage = "/stuff/tdv/MP3share.asp";
inline constexpr const char* OtherSharePage = "/stuff/tdv/MP3share_others.asp";
inline constexpr const char* LeechPage = "/stuff/tdv/MP3_Leech.asp";

// Each text holds the values of all pending entries joined by "|".
struct Mp3Batch {
    platform::RecursiveLock lock;
    int count = 0;
    std::string Name, Path, Freq, Bits, Genre, Size, Title, Artist, Album, Comment, Year;
};

struct OtherBatch {
    platform::RecursiveLock lock;
    int count = 0;
    std::string Name, Path, Size, Type;
};

Mp3Batch& mp3Batch();
OtherBatch& otherBatch();

// Entries sent successfully since the session last set it to 0.
std::atomic<int>& SharedFileCount();

// Both drop the entry while logged out; a full batch is sent before the entry is added.
void AddToMp3Batch(const std::string& fileName, const std::string& folder, const Mp3Info& info,
                   std::int64_t fileSize);
void AddToOtherBatch(const std::string& fileName, const std::string& folder, std::int64_t fileSize,
                     MediaKind kind);

enum UploadMode { UploadBoth = 0, UploadMp3 = 1, UploadOther = 2 };
// True when every batch asked for was sent; false while logged out (both batches are
// emptied then) or after ten failed attempts for a batch.
bool UploadShareList(int mode);

// The form bodies as posted (exposed for the tests that check them).
std::string mp3BatchBody(const Mp3Batch& batch);
std::string otherBatchBody(const OtherBatch& batch);
std::string leechReportBody(bool leech);

// Posts the leech report once (the session has set its leech mode); failures are ignored.
void PostLeechReport(bool leech);

}  // namespace tdv::library
