#pragma once
// Files and folders. Paths are byte strings with '/' as the separator.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"

namespace tdv::platform {

struct FileStatus {
    bool exists = false;
    bool isDirectory = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970
    // The last status change (ctime), in nanoseconds since 1970: moves with every write,
    // rename or change of a folder's entries, and cannot be set back as `modified` can.
    std::int64_t changedNs = 0;
    std::uint64_t device = 0;   // with inode: which file or folder this is, through links
    std::uint64_t inode = 0;
};

FileStatus fileStatus(const std::string& path);
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);

struct DirEntry {
    std::string name;          // no path
    bool isDirectory = false;
    bool isFile = false;       // a regular file (neither a folder nor a FIFO, device or socket)
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changedNs = 0;  // as in FileStatus
};
// Entries of a folder sorted by name (byte order), without "." and "..".
// Symbolic links are reported as what they point to; broken ones are left out.
// nullopt when the folder cannot be read.
std::optional<std::vector<DirEntry>> listDirectory(const std::string& path);
// The same entries for a scan, with fewer system calls: an entry's kind comes from the
// listing itself where the file system gives it there, and only the regular files whose
// names `sizeWanted` accepts are looked at (one fstatat each) for their size and times.
// Other entries have size, modified and changedNs 0; links and entries of unknown kind
// are still looked at, to follow them.
std::optional<std::vector<DirEntry>> listDirectory(const std::string& path,
                                                   const std::function<bool(std::string_view)>& sizeWanted);

bool makeDirectory(const std::string& path);   // an existing folder is success
bool makeDirectories(const std::string& path); // with parents
bool removeFile(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);

// Whole-file helpers. readFile reads at most maxBytes (nullopt when unreadable).
std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);
// Like readFile, for a file the program keeps itself: anything but a regular file (a FIFO,
// a device, a folder) is nullopt, and opening never blocks.
std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);
// Temp file beside the target, fsync, rename: readers see the old or the new file, never half.
bool writeFileAtomic(const std::string& path, const std::string& data, unsigned mode = 0600);
// Removes what writeFileAtomic(path) leaves behind when the process dies in the middle: the
// regular files beside `path` named "<its name>.tmp-" and six letters or digits. Call only
// where no write of `path` can be running. Returns how many were removed.
std::size_t removeAtomicWriteLeftovers(const std::string& path);

// Creates an empty file (write-only, truncated) with owner read and write.
bool createEmptyFile(const std::string& path);

// Random-access file for the transfer engine and the share cache.
class File {
public:
    // AppendExisting appends to a file that must exist already (it is never created).
    enum class Mode { Read, ReadWrite, CreateTruncate, Append, AppendExisting };
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open(const std::string& path, Mode mode);
    bool isOpen() const { return fd_.valid(); }
    // Bytes read (0 at end), -1 on error; loops over short reads.
    long long read(void* buffer, std::size_t length);
    bool write(const void* data, std::size_t length);
    bool seek(std::uint64_t offset);
    bool seekFromEnd(std::uint64_t back);  // position = size - back (clamped at 0)
    std::optional<std::uint64_t> size() const;
    bool sync();
    void close();

private:
    FileDescriptor fd_;
};

// The folder holding a path: its last name and the '/'s before it removed, trailing '/'s
// ignored. "/a/b" -> "/a", "/a/b/" -> "/a", "/a//b" -> "/a", "/a" -> "/", "/" -> "/",
// "a/b" -> "a", and "" for a bare name ("a", "a/") or an empty path.
std::string parentFolder(const std::string& path);

// Joins folder and name with one '/'.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace tdv::platform
