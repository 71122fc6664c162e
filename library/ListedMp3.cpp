#include "library/ListedMp3.h"

namespace tdv::library {

bool ReadListedMp3(const std::string& path, std::uint64_t listedSize, Mp3Info& info) {
    if (listedSize < MinScanMp3Size) {
        info.frequency = 0;
        info.bitrate = 0;
        return false;
    }
    // The one place where a listed size meets the reader. The reader still asks the file
    // for its size itself; once it accepts a known size, listedSize is handed over here.
    return ReadMp3Info(path, false, info);
}

}  // namespace tdv::library
