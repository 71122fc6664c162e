// The MP3 reader over the input as a whole file's bytes, fed to it in memory: where it
// reads, the ID3v2 skip, the frame header and the ID3v1 tag.
#include "library/Mp3ReadPlan.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tdv::library::Mp3ByteSource source({data, size});
    tdv::library::Mp3Info info;
    const bool accepted = tdv::library::readMp3InfoFrom(source, size, info);
    if (source.bytesRead() > tdv::library::Mp3ReadBudget) std::abort();
    if (!accepted && (info.frequency != 0 || info.bitrate != 0)) std::abort();
    for (const std::string* t : {&info.title, &info.artist, &info.album, &info.comment})
        if (t->size() > 30) std::abort();
    if (info.year.size() > 4) std::abort();
    return 0;
}
