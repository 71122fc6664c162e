/*
 * Opens an MP3 file by path and runs the read plan over its descriptor to accept or refuse it. The
 * overload without a size looks the size up and calls the sized one, which makes the silent read
 * and then writes any refusal text. Reads on several threads share only the atomic counters.
 */
#include "library/Mp3Info.h"

#include "library/Mp3ReadPlan.h"
#include "platform/Files.h"
#include "platform/ReadAtFile.h"

namespace tdv::library {

namespace {

// The file itself: positioned reads on its one descriptor, counted for the stats.
class FileSource : public Mp3Source {
public:
    explicit FileSource(platform::ReadAtFile& file) : file_(file) {}
    long long readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        const long long n = file_.readAt(offset, into.data(), into.size());
        // An error's -1 cast to unsigned would add a huge number, so only positive results count.
        if (n > 0) mp3ReaderStats().bytesRead += static_cast<std::uint64_t>(n);
        return n;
    }

private:
    platform::ReadAtFile& file_;
};

// These refusals come before readMp3InfoFrom, which otherwise resets the rates, so stale values
// must be cleared here.
bool refuse(Mp3Info& info) {
    info.frequency = 0;
    info.bitrate = 0;
    return false;
}

}  // namespace

Mp3ReaderStats& mp3ReaderStats() {
    static Mp3ReaderStats stats;
    return stats;
}

bool ReadMp3Info(const std::string& path, std::uint64_t size, bool anySize, Mp3Info& info) {
    const char* refusalText = nullptr;
    const bool accepted = ReadMp3InfoSilently(path, size, anySize, info, refusalText);
    writeRefusalText(refusalText);
    return accepted;
}

bool ReadMp3InfoSilently(const std::string& path, std::uint64_t size, bool anySize, Mp3Info& info,
                         const char*& refusalText) {
    if (!anySize && size < MinScanMp3Size) return refuse(info);
    platform::ReadAtFile file;
    if (!file.open(path)) return refuse(info);
    mp3ReaderStats().filesOpened++;
    FileSource source(file);
    return readMp3InfoFrom(source, size, info, refusalText);
}

bool ReadMp3Info(const std::string& path, bool anySize, Mp3Info& info) {
    const platform::FileStatus status = platform::fileStatus(path);
    if (!status.exists || status.isDirectory) return refuse(info);
    return ReadMp3Info(path, status.size, anySize, info);
}

}  // namespace tdv::library
