// The MP3 frame header and ID3v1 tag reader over a file holding the input.
#include "FuzzTempDir.h"

#include "library/Mp3Info.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = tdv::fuzz::scratchFolder() + "/input.mp3";
    tdv::fuzz::writeBytes(path, data, size);
    tdv::library::Mp3Info info;
    if (tdv::library::ReadMp3Info(path, true, info)) {
        for (const std::string* t : {&info.title, &info.artist, &info.album, &info.comment})
            if (t->size() > 30) std::abort();
        if (info.year.size() > 4) std::abort();
    }
    return 0;
}
