#pragma once
// The write-behind buffer of a download: blocks are received straight into it, and it
// goes to the file only when it cannot take another block. The file is opened for each
// write and closed again, so no handle stays open while the download waits on the
// network. It appends only to the file as the download left it: a file that vanished
// or changed size in between is not written to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tdv::transfer {

class WriteBehindBuffer {
public:
    // onDisk: the bytes the file holds now.
    WriteBehindBuffer(std::string path, std::uint64_t onDisk, std::size_t capacity);

    char* space() { return bytes_.data() + held_; }  // where the next bytes go
    std::size_t room() const { return bytes_.size() - held_; }
    void added(std::size_t n) { held_ += n; }
    std::size_t held() const { return held_; }
    std::uint64_t onDisk() const { return onDisk_; }

    // Appends what it holds and empties. False when the file could not be opened, had
    // another size, or took only part of the bytes (disk full): what it took stays
    // there (and counts in onDisk), the rest is dropped. Holding nothing is success.
    bool flush();

private:
    std::string path_;
    std::uint64_t onDisk_;
    std::vector<char> bytes_;
    std::size_t held_ = 0;
};

}  // namespace tdv::transfer
