#pragma once
// The register of the files being received, by their local target path, so that two
// transfers never write one file at once. The lock is held only to test, add or remove.
#include <mutex>
#include <set>
#include <string>

namespace tdv::transfer {

class DownloadsInProgress {
public:
    // A path held in the register for as long as the claim lives.
    class Claim {
    public:
        Claim() = default;
        Claim(DownloadsInProgress& owner, std::string path) : owner_(&owner), path_(std::move(path)) {}
        ~Claim() { release(); }
        Claim(Claim&& other) noexcept : owner_(other.owner_), path_(std::move(other.path_)) { other.owner_ = nullptr; }
        Claim& operator=(Claim&&) = delete;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        explicit operator bool() const { return owner_ != nullptr; }
        void release();

    private:
        DownloadsInProgress* owner_ = nullptr;
        std::string path_;
    };

    // An empty claim when the path is being received already. Paths are compared
    // exactly: names that differ only in case are different files here.
    Claim claim(const std::string& path);
    bool contains(const std::string& path);

private:
    std::mutex mutex_;
    std::set<std::string> paths_;
};

}  // namespace tdv::transfer
