/*
 * Turns POSIX file calls into whole operations: sorted folder listings, complete reads and writes,
 * atomic replacement and a seekable file object. Failures come back as false, nullopt, -1 or a
 * default value. Descriptors sit in FileDescriptor, so an early return closes them, while folder
 * streams are closed by hand. Both listings run through listFolder, and writeFully and
 * fsyncRetrying serve writeFileAtomic as well as File. writeFileAtomic and
 * removeAtomicWriteLeftovers must agree on the temp file's name, so both build it from the same
 * two constants.
 */
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tdv::platform {

namespace {

constexpr mode_t NewFileMode = 0666;  // narrowed by the umask
constexpr mode_t NewFolderMode = 0777;
// writeFileAtomic's temp file: the target's name, this infix, and the six characters
// that mkostemp fills in.
constexpr const char* TempInfix = ".tmp-";
constexpr std::size_t TempSuffixLength = 6;

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    // O_CLOEXEC keeps the descriptor out of programs started with exec. The mode matters only when
    // flags hold O_CREAT.
    return retryOnEintr([&] { return ::open(path, flags | O_CLOEXEC, mode); });
}

bool writeFully(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = retryOnEintr([&] { return ::write(fd, data, length); });
        // write may take only part: if it accepts 60 of 100 bytes, the next turn sends the other
        // 40. Zero counts as failure, since the loop might otherwise never end.
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool fsyncRetrying(int fd) {
    return retryOnEintr([&] { return ::fsync(fd); }) == 0;
}

std::int64_t changedNanoseconds(const struct stat& sb) {
    // 5 s and 20 ns give 5'000'000'020; 64 bits hold such times until the year 2262.
    return static_cast<std::int64_t>(sb.st_ctim.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(sb.st_ctim.tv_nsec);
}

}  // namespace

FileStatus fileStatus(const std::string& path) {
    FileStatus st;
    struct stat sb{};
    // On failure the defaults stand, so fileExists and isDirectory say false both for a missing
    // path and for one that stat cannot reach. stat follows links, so a broken link counts as
    // missing.
    if (path.empty() || ::stat(path.c_str(), &sb) != 0) return st;
    st.exists = true;
    st.isDirectory = S_ISDIR(sb.st_mode);
    st.size = st.isDirectory ? 0 : static_cast<std::uint64_t>(sb.st_size);
    st.modified = static_cast<std::int64_t>(sb.st_mtime);
    st.changedNs = changedNanoseconds(sb);
    st.device = static_cast<std::uint64_t>(sb.st_dev);
    st.inode = static_cast<std::uint64_t>(sb.st_ino);
    return st;
}

bool fileExists(const std::string& path) { return fileStatus(path).exists; }

bool isDirectory(const std::string& path) { return fileStatus(path).isDirectory; }

namespace {

// Lists a folder; `lookAt` says which entries of a kind the listing already gave are
// looked at with fstatat all the same (links and unknown kinds always are).
std::optional<std::vector<DirEntry>> listFolder(const std::string& path,
                                                const std::function<bool(const dirent&)>& lookAt) {
    // An empty path means the current folder, which fits parentFolder's "" for a bare name.
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (!dir) return std::nullopt;
    const int dirFd = ::dirfd(dir);
    std::vector<DirEntry> entries;
    for (;;) {
        // readdir returns null at the end and on an error alike; only errno tells them apart, so
        // it is cleared before each call. A listing cut short by an error is dropped, not passed
        // off as complete.
        errno = 0;
        const dirent* de = ::readdir(dir);
        if (!de) {
            if (errno != 0) {
                ::closedir(dir);
                return std::nullopt;
            }
            break;
        }
        const std::string name = de->d_name;
        if (name == "." || name == "..") continue;
        DirEntry e;
        e.name = name;
        // FIFOs, sockets and devices do not count as known either: they go on to fstatat and end
        // with both flags false.
        const bool known = de->d_type == DT_DIR || de->d_type == DT_REG;
        if (known && !lookAt(*de)) {
            e.isDirectory = de->d_type == DT_DIR;
            e.isFile = !e.isDirectory;
            entries.push_back(std::move(e));
            continue;
        }
        struct stat sb{};
        // Follows links; a broken one (or an entry gone meanwhile) is left out.
        if (::fstatat(dirFd, de->d_name, &sb, 0) != 0) continue;
        e.isDirectory = S_ISDIR(sb.st_mode);
        e.isFile = S_ISREG(sb.st_mode);
        e.size = e.isDirectory ? 0 : static_cast<std::uint64_t>(sb.st_size);
        e.modified = static_cast<std::int64_t>(sb.st_mtime);
        e.changedNs = changedNanoseconds(sb);
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace

std::optional<std::vector<DirEntry>> listDirectory(const std::string& path) {
    return listFolder(path, [](const dirent&) { return true; });
}

std::optional<std::vector<DirEntry>> listDirectory(const std::string& path,
                                                   const std::function<bool(std::string_view)>& sizeWanted) {
    // The kind is tested first, so sizeWanted is asked about regular files only, and folders keep
    // size and times 0.
    return listFolder(path, [&](const dirent& de) { return de.d_type == DT_REG && sizeWanted(de.d_name); });
}

bool makeDirectory(const std::string& path) {
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), NewFolderMode) == 0) return true;
    // EEXIST also comes when a file has that name, so isDirectory decides. Creating first and
    // asking afterwards lets two processes make the same folder at once and both succeed.
    return errno == EEXIST && isDirectory(path);
}

bool makeDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (isDirectory(path)) return true;
    std::size_t pos = 0;
    while (pos < path.size()) {
        // Starting at pos + 1 steps past the slash just reached: "/a/b" gives the prefixes "/a"
        // and "/a/b". "a//b" gives "a", "a/" and "a//b", of which the one ending in a slash is
        // skipped below.
        const auto slash = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, slash);
        pos = slash == std::string::npos ? path.size() : slash;
        if (prefix.empty() || prefix == "/" || prefix.back() == '/') continue;
        // Parents already made stay in place when a later one fails.
        if (!makeDirectory(prefix)) return false;
    }
    return isDirectory(path);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool renameFile(const std::string& from, const std::string& to) {
    // Replaces a file already at `to`; fails when the two paths lie on different file systems.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// Reads up to maxBytes from an open descriptor. `expected`: the size the file had when
// opened, read straight into one block of that size (the file may still grow or shrink).
std::optional<std::string> readAll(const FileDescriptor& fd, std::uint64_t maxBytes, std::uint64_t expected = 0) {
    std::string data;
    // The limit also bounds the allocation: with a size of 100 and maxBytes 10, only 10 bytes are
    // reserved and read.
    const std::uint64_t first = std::min(expected, maxBytes);
    if (first > 0) {
        data.resize(static_cast<std::size_t>(first));
        std::size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = retryOnEintr([&] { return ::read(fd.get(), data.data() + got, data.size() - got); });
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        data.resize(got);
        if (got < first) return data;  // shorter than it was: that is all of it
    }
    char buf[65536];
    // Picks up what was added after the size was taken, and does all the reading when expected is
    // 0. It does not run if the first block already reached maxBytes.
    while (data.size() < maxBytes) {
        const std::uint64_t want = std::min<std::uint64_t>(sizeof buf, maxBytes - data.size());
        const ssize_t n = retryOnEintr([&] { return ::read(fd.get(), buf, static_cast<std::size_t>(want)); });
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
    const FileDescriptor fd(openRetrying(path.c_str(), O_RDONLY));
    if (!fd.valid()) return std::nullopt;
    return readAll(fd, maxBytes);
}

std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; on a
    // regular file the flag changes nothing.
    const FileDescriptor fd(openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat sb{};
    // Asks the open descriptor rather than the path, so the answer concerns the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &sb) != 0 || !S_ISREG(sb.st_mode)) return std::nullopt;
    return readAll(fd, maxBytes, sb.st_size > 0 ? static_cast<std::uint64_t>(sb.st_size) : 0);
}

bool writeFileAtomic(const std::string& path, const std::string& data, unsigned mode) {
    // With a trailing slash the temp file would land inside the folder instead of beside the
    // target.
    if (path.empty() || path.back() == '/') return false;
    // The temp file shares the target's folder because rename cannot cross file systems. mkostemp
    // writes the chosen name back into this string, which the rename and unlink below rely on.
    std::string temp = path + TempInfix + std::string(TempSuffixLength, 'X');
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    // mkostemp creates the file with 0600; fchmod then sets the requested bits exactly, as the
    // umask does not apply to it.
    bool ok = ::fchmod(fd.get(), static_cast<mode_t>(mode & 07777)) == 0 &&
              writeFully(fd.get(), data.data(), data.size());
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (ok) ok = fsyncRetrying(fd.get());
    // close stands first so that it runs even when an earlier step failed; its own failure also
    // prevents the rename.
    ok = fd.close() && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Makes the rename itself durable; some file systems refuse, which changes nothing above.
    const std::string folder = parentFolder(path);
    const FileDescriptor dir(openRetrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (dir.valid()) ::fsync(dir.get());
    return true;
}

std::size_t removeAtomicWriteLeftovers(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = parentFolder(path);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + TempInfix;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir);
    std::size_t removed = 0;
    while (const dirent* de = ::readdir(dir)) {
        const std::string_view name = de->d_name;
        // The length must match exactly: for "a.txt" the prefix "a.txt.tmp-" has 10 characters, so
        // only names of 16 go on.
        if (name.size() != prefix.size() + TempSuffixLength || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view suffix = name.substr(prefix.size());
        auto letterOrDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        if (!std::all_of(suffix.begin(), suffix.end(), letterOrDigit)) continue;
        struct stat sb{};
        // Looks at the entry itself, so a link with a matching name is kept. Going through dirFd
        // ties the check and the removal to the folder opened above.
        if (::fstatat(dirFd, de->d_name, &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sb.st_mode)) continue;
        if (::unlinkat(dirFd, de->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool createEmptyFile(const std::string& path) {
    FileDescriptor fd(openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (!fd.valid()) return false;
    return fd.close();
}

File::~File() { close(); }

File::File(File&& other) noexcept = default;

// FileDescriptor's move closes the file held here and leaves the other object closed.
File& File::operator=(File&& other) noexcept = default;

bool File::open(const std::string& path, Mode mode) {
    // The old file goes first, so a failed open leaves this object closed, not on its former file.
    close();
    int flags = 0;
    switch (mode) {
    case Mode::Read: flags = O_RDONLY; break;
    // Without O_TRUNC existing contents stay, and the position starts at 0.
    case Mode::ReadWrite: flags = O_RDWR | O_CREAT; break;
    case Mode::CreateTruncate: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    // O_APPEND sends each write to the current end, whatever seek did before. Both append modes
    // are write-only, so read fails on them.
    case Mode::Append: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    case Mode::AppendExisting: flags = O_WRONLY | O_APPEND; break;
    }
    fd_.reset(openRetrying(path.c_str(), flags, NewFileMode));
    if (!fd_.valid()) return false;
    struct stat sb{};
    // The system lets a folder be opened for reading, so it has to be turned away here.
    if (::fstat(fd_.get(), &sb) != 0 || S_ISDIR(sb.st_mode)) {
        close();
        return false;
    }
    return true;
}

long long File::read(void* buffer, std::size_t length) {
    if (!fd_.valid()) return -1;
    auto* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = retryOnEintr([&] { return ::read(fd_.get(), p + got, length - got); });
        // Bytes read before an error are still delivered; -1 comes only when there are none.
        if (n < 0) return got > 0 ? static_cast<long long>(got) : -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(got);
}

bool File::write(const void* data, std::size_t length) {
    // False can follow a partial write: the bytes already accepted stay in the file.
    return fd_.valid() && writeFully(fd_.get(), static_cast<const char*>(data), length);
}

bool File::seek(std::uint64_t offset) {
    // off_t is signed, so a larger offset would turn negative. An offset beyond the end is
    // accepted; a later write there leaves a gap that reads as zeros.
    if (!fd_.valid() || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool File::seekFromEnd(std::uint64_t back) {
    const auto total = size();
    if (!total) return false;
    // With a size of 100, back 30 goes to 70 and back 250 to 0; the test keeps the unsigned
    // subtraction from wrapping.
    return seek(back >= *total ? 0 : *total - back);
}

std::optional<std::uint64_t> File::size() const {
    struct stat sb{};
    if (!fd_.valid() || ::fstat(fd_.get(), &sb) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(sb.st_size);
}

bool File::sync() { return fd_.valid() && fsyncRetrying(fd_.get()); }

void File::close() { fd_.reset(); }

std::string parentFolder(const std::string& path) {
    // Traced for "/a//b/": end stops on "b", slash is the one before it, and the second search
    // skips both slashes back to "a", giving "/a".
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? "" : "/";
    const std::size_t slash = path.rfind('/', end);
    if (slash == std::string::npos) return "";
    end = path.find_last_not_of('/', slash);
    // Only slashes precede the last name, as in "/a", so the folder is the root.
    if (end == std::string::npos) return "/";
    return path.substr(0, end + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    std::size_t start = 0;
    while (start < name.size() && name[start] == '/') ++start;
    // Leading slashes are dropped, so an absolute name still lands under the folder: "/a" and "/b"
    // give "/a/b". An empty name leaves "/a/".
    const std::string rest = name.substr(start);
    if (folder.back() == '/') return folder + rest;
    return folder + "/" + rest;
}

}  // namespace tdv::platform
