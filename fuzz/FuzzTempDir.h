#pragma once
// One scratch folder per fuzzing process, made on first use and removed at exit,
// for the readers that take a path rather than bytes. It lies in memory (/dev/shm)
// where the machine has that, so a write or an fsync per input costs no disk time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tdv::fuzz {

// /dev/shm where the machine has it, else the temporary folder.
inline std::filesystem::path memoryFolder() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
}

inline const std::string& scratchFolder() {
    // Never freed, so that the exit handler can still read it after static destruction.
    static const std::string* folder = [] {
        std::string pattern = (memoryFolder() / "tdv-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(scratchFolder(), ec); });
        return new std::string(pattern);
    }();
    return *folder;
}

// Replaces the file with exactly these bytes; aborts when it cannot, since every
// later input would then test nothing.
inline void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

}  // namespace tdv::fuzz
