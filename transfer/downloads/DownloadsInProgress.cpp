#include "transfer/downloads/DownloadsInProgress.h"

namespace tdv::transfer {

void DownloadsInProgress::Claim::release() {
    if (!owner_) return;
    {
        std::lock_guard<std::mutex> g(owner_->mutex_);
        owner_->paths_.erase(path_);
    }
    owner_ = nullptr;
}

DownloadsInProgress::Claim DownloadsInProgress::claim(const std::string& path) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!paths_.insert(path).second) return Claim();
    return Claim(*this, path);
}

bool DownloadsInProgress::contains(const std::string& path) {
    std::lock_guard<std::mutex> g(mutex_);
    return paths_.count(path) != 0;
}

}  // namespace tdv::transfer
