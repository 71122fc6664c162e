#pragma once
// A desktop user's session without a desktop environment, over the project installed with
// `cmake --install` into a prefix of its own: the environment every program of the session
// gets, the file type and default application that xdg-utils (what Chromium opens files
// with) find there, and the command the default application's Exec line makes for a file.
#include "support/ChildProcess.h"
#include "support/SystemTestKit.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tdv::test {

class DesktopSession {
public:
    // `root`: a folder for the install and the session's own files.
    explicit DesktopSession(const std::string& root) : root_(root), prefix_(root + "/prefix") {
        for (const char* dir : {"/home", "/config", "/data", "/runtime"})
            std::filesystem::create_directories(root_ + dir);
        std::filesystem::permissions(root_ + "/runtime", std::filesystem::perms::owner_all);
    }

    // Installs the build into the prefix and brings its MIME database and menu cache up to
    // date, as the triggers of shared-mime-info and desktop-file-utils do for /usr. Empty
    // when it went well, else what failed.
    std::string install(const std::string& cmake, const std::string& buildDir) {
        const std::vector<std::vector<std::string>> steps{
            {cmake, "--install", buildDir, "--prefix", prefix_},
            {"/usr/bin/env", "update-mime-database", prefix_ + "/share/mime"},
            {"/usr/bin/env", "update-desktop-database", prefix_ + "/share/applications"}};
        for (const auto& step : steps) {
            ChildProcess run(step, environment());
            if (run.waitForExit(120000) != 0) return run.transcript();
        }
        return {};
    }

    const std::string& prefix() const { return prefix_; }
    // The user's data folder: the client's program folder lies under it.
    std::string dataHome() const { return root_ + "/data"; }

    // What every program of the session sees: the install first on PATH and in the data
    // folders, no desktop environment to ask, the session's own runtime, config and data
    // folders, and Qt without a display.
    std::vector<std::string> environment() const {
        return {"PATH=" + prefix_ + "/bin:/usr/bin:/bin",
                "XDG_DATA_DIRS=" + prefix_ + "/share:/usr/local/share:/usr/share",
                "HOME=" + root_ + "/home",
                "XDG_CONFIG_HOME=" + root_ + "/config",
                "XDG_DATA_HOME=" + dataHome(),
                "XDG_RUNTIME_DIR=" + root_ + "/runtime",
                "XDG_CURRENT_DESKTOP=",
                "DESKTOP_SESSION=",
                "KDE_FULL_SESSION=",
                "GNOME_DESKTOP_SESSION_ID=",
                "MATE_DESKTOP_SESSION_ID=",
                "DISPLAY=",
                "WAYLAND_DISPLAY=",
                "QT_QPA_PLATFORM=offscreen"};
    }

    // xdg-mime's answer (its first line), or nullopt when it failed.
    std::optional<std::string> xdgMime(const std::vector<std::string>& query) const {
        std::vector<std::string> argv{"/usr/bin/env", "xdg-mime", "query"};
        argv.insert(argv.end(), query.begin(), query.end());
        ChildProcess run(argv, environment());
        if (run.waitForExit(30000) != 0) return std::nullopt;
        const auto out = lines(run.output());
        return out.empty() ? std::string() : out.front();
    }

    // The desktop entry file of an application id, from the first data folder that has it.
    std::optional<std::string> desktopEntry(const std::string& id) const {
        for (const std::string& dir : {prefix_ + "/share", std::string("/usr/local/share"), std::string("/usr/share")}) {
            const std::string path = dir + "/applications/" + id;
            if (std::filesystem::exists(path)) return path;
        }
        return std::nullopt;
    }

private:
    std::string root_;
    std::string prefix_;
};

// The value of `key` in the [Desktop Entry] group of a desktop entry's text.
inline std::optional<std::string> desktopEntryValue(const std::string& text, const std::string& key) {
    std::string group;
    for (const std::string& line : lines(text)) {
        if (line.front() == '[') group = line;
        else if (group == "[Desktop Entry]" && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// The command a desktop runs for an Exec line and one file (none: `file` empty): the
// arguments split at spaces, double-quoted ones taken whole, and the field codes expanded.
// nullopt for a line the freedesktop desktop-entry format does not allow, or one with %i or %c.
inline std::optional<std::vector<std::string>> execCommand(const std::string& exec, const std::string& file,
                                                           const std::string& entryPath) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') quoted = false;
            else if (c == '\\' && i + 1 < exec.size()) word += exec[++i];
            else word += c;
        } else if (c == ' ') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '"') {
            quoted = inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) words.push_back(word);

    std::vector<std::string> argv;
    for (const std::string& w : words) {
        // A file or URL code stands alone as an argument and disappears without a file.
        if (w == "%f" || w == "%F" || w == "%u" || w == "%U") {
            if (!file.empty()) argv.push_back(file);
            continue;
        }
        std::string expanded;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] != '%') {
                expanded += w[i];
                continue;
            }
            if (i + 1 == w.size()) return std::nullopt;
            const char code = w[++i];
            if (code == '%') expanded += '%';
            else if (code == 'k') expanded += entryPath;
            // The deprecated codes expand to nothing; %i and %c (icon and name switches) are
            // not expanded here, and a line with one fails as one with an unknown code.
            else if (std::string("dDnNvm").find(code) == std::string::npos) return std::nullopt;
        }
        argv.push_back(expanded);
    }
    if (argv.empty()) return std::nullopt;
    return argv;
}

}  // namespace tdv::test
