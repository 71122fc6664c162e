#pragma once
// A file read at given offsets (pread) on one descriptor: no seeks, no shared position.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tdv::platform {

class ReadAtFile {
public:
    ReadAtFile() = default;
    ~ReadAtFile();
    ReadAtFile(const ReadAtFile&) = delete;
    ReadAtFile& operator=(const ReadAtFile&) = delete;

    // Read-only and without blocking, so that a FIFO or a device at the path cannot hold
    // the caller in open; reading from one then fails instead.
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // Up to `length` bytes from `offset`: fewer at the end of the file, 0 past it; -1 on
    // an error before anything was read. Loops over short reads.
    long long readAt(std::uint64_t offset, void* buffer, std::size_t length);
    // The size of the open file when it is a regular file (not a FIFO, device or folder).
    std::optional<std::uint64_t> regularFileSize() const;
    void close();

private:
    int fd_ = -1;
};

}  // namespace tdv::platform
