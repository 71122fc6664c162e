#pragma once
// How the scans read an MP3 they met in a folder listing.
#include "library/Mp3Info.h"

#include <cstdint>
#include <string>

namespace tdv::library {

// ReadMp3Info for a file whose size the listing already gave: the size minimum is
// decided from that size, without asking the file again.
bool ReadListedMp3(const std::string& path, std::uint64_t listedSize, Mp3Info& info);

}  // namespace tdv::library
