#include "transfer/downloads/WriteBehindBuffer.h"

#include "platform/Files.h"

namespace tdv::transfer {

WriteBehindBuffer::WriteBehindBuffer(std::string path, std::uint64_t onDisk, std::size_t capacity)
    : path_(std::move(path)), onDisk_(onDisk), bytes_(capacity) {}

bool WriteBehindBuffer::flush() {
    if (held_ == 0) return true;
    const std::size_t n = held_;
    held_ = 0;
    platform::File file;
    if (!file.open(path_, platform::File::Mode::AppendExisting)) return false;
    if (file.size() != onDisk_) return false;
    if (!file.write(bytes_.data(), n)) {
        // A full disk took part of it: that part is the download's now.
        onDisk_ = file.size().value_or(onDisk_);
        return false;
    }
    onDisk_ += n;
    return true;
}

}  // namespace tdv::transfer
