/*
 * Sorts file names into media kinds, excluded types and risky downloads by extension alone,
 * without opening a file. MediaExtensionTable serves both ClassifyMedia and MediaFileFilter, so an
 * extension added there changes what counts as media and what the filter text lists. The media
 * extensions carry their dot and the risky ones do not, and each lookup cuts the name to suit its
 * table.
 */
#include "library/MediaKind.h"

namespace tdv::library {

namespace {

// Only A to Z change, whatever the locale; other bytes, such as those of UTF-8 letters, must match
// exactly.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Text from the last dot of the name (dot included); nullopt without a dot.
std::optional<std::string_view> lastExtension(std::string_view fileName) {
    // Folders are cut off first, so the dot in "/a.b/song" is not taken for the start of an
    // extension.
    std::string_view name = baseName(fileName);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return name.substr(dot);
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string_view baseName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

const std::vector<MediaGroup>& MediaExtensionTable() {
    static const std::vector<MediaGroup> table{
        {"MP3", MediaKind::M, -1, {".mp3"}},
        {"Audio", MediaKind::A, 1, {".mp2", ".wav", ".midi", ".au", ".lqt", ".ra", ".aiff", ".wma"}},
        {"Video", MediaKind::V, 2,
         {".rm", ".ram", ".vcd", ".mpg", ".mpeg", ".qt", ".mov", ".moov", ".avi", ".asf"}},
        {"Image", MediaKind::I, 3, {".jpg", ".jpeg", ".jfif", ".gif", ".bmp", ".tif", ".tiff", ".png"}},
    };
    return table;
}

const std::vector<const char*>& RiskyExtensionTable() {
    static const std::vector<const char*> table{"exe", "vbs", "js", "wsh", "zip", "doc", "xls", "bat"};
    return table;
}

std::optional<MediaKind> ClassifyMedia(std::string_view fileName, const MediaFlagSet& flags) {
    auto ext = lastExtension(fileName);
    if (!ext) return std::nullopt;
    for (const MediaGroup& group : MediaExtensionTable()) {
        // MP3 has index -1 and is tried whatever the flags say. Any other group is passed over
        // while its flag is off, so a ".jpg" is then no media at all.
        if (group.flagIndex >= 0 && !flags[static_cast<std::size_t>(group.flagIndex)]) continue;
        for (const char* e : group.extensions)
            if (equalsIgnoreCase(*ext, e)) return group.kind;
    }
    return std::nullopt;
}

bool IsExcludedType(std::string_view fileName, const std::vector<std::string>& excludedTypes) {
    auto ext = lastExtension(fileName);
    if (!ext) return true;
    // The dot counts towards the nine: ".download" still goes on to the list, while ".crdownload"
    // with 11 characters is excluded outright.
    if (ext->size() > 9) return true;
    // Entries need their leading dot, as in ".tmp", because ext still has its own.
    for (const std::string& type : excludedTypes)
        if (!type.empty() && equalsIgnoreCase(*ext, type)) return true;
    return false;
}

std::string MediaFileFilter(std::string_view fileName) {
    static const std::string allFiles = "All Files (*.*)|*.*||";
    std::size_t dot = fileName.find('.');
    if (dot == std::string_view::npos) return allFiles;
    std::string_view ext = fileName.substr(dot);
    for (const MediaGroup& group : MediaExtensionTable()) {
        bool match = false;
        for (const char* e : group.extensions) match = match || equalsIgnoreCase(ext, e);
        if (!match) continue;
        std::string list;
        for (const char* e : group.extensions) {
            if (!list.empty()) list += ';';
            list += '*';
            list += e;
        }
        // For "a.mp3" this gives "MP3 Files (*.mp3)|*.mp3|All Files (*.*)|*.*||"; allFiles comes
        // last because it carries the closing "||".
        return std::string(group.name) + " Files (" + list + ")|" + list + "|" + allFiles;
    }
    return allFiles;
}

std::string RiskyDownloadText(const std::string& fileName) {
    return "WARNING: You have chosen to download a file,\n\"" + fileName +
           "\"\nwhich may contain a virus or other malicious code.\nAre you sure you want to download it?";
}

bool IsRiskyDownload(std::string_view fileName) {
    std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return false;
    // The dot is skipped to suit the table: "setup.EXE" gives "EXE", which matches "exe". Only the
    // last extension counts, so "a.exe.txt" is not risky.
    std::string_view ext = fileName.substr(dot + 1);
    bool risky = false;
    for (const char* e : RiskyExtensionTable()) risky = risky || equalsIgnoreCase(ext, e);
    return risky;
}

}  // namespace tdv::library
