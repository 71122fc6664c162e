/*
 * Starts the browser command with the url as its last argument, without a shell, and tells
 * whenEnded from a background thread how the program ended.
 */
#include "platform/Browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"

extern char** environ;

namespace tdv::platform {

bool launchBrowser(const std::string& command, const std::string& url, std::function<void(bool)> whenEnded) {
    std::vector<std::string> words;
    std::string word;
    // Only spaces separate words and quotes have no meaning, so a path containing a space comes
    // apart. Runs of spaces give no empty words.
    for (char c : command) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is emptied before the next word.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    if (words.empty()) return false;
    words.push_back(url);

    std::vector<char*> argv;
    // The pointers are taken once words is complete: a later push_back could move the strings and
    // leave argv dangling.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    if (::posix_spawn_file_actions_init(&files) != 0) return false;
    // Actions run in the order added, so descriptor 1 must be opened before 2 is made a copy of
    // it.
    const bool quiet = ::posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                       ::posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                       ::posix_spawn_file_actions_adddup2(&files, 1, 2) == 0;
    pid_t pid = 0;
    // glibc's posix_spawnp reports a program that cannot be executed as an error here.
    const bool started = quiet && ::posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&files);
    if (!started) return false;
    // Reaped in the background so the browser never lingers as a zombie; nobody waits for it.
    std::thread([pid, whenEnded = std::move(whenEnded)] {
        int status = 0;
        const pid_t reaped = retryOnEintr([&] { return ::waitpid(pid, &status, 0); });
        // An exit status exists only after a normal exit; a browser killed by a signal counts as
        // failed. This call runs on the detached thread, so whatever whenEnded refers to must
        // still exist then.
        if (whenEnded) whenEnded(reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }).detach();
    return true;
}

}  // namespace tdv::platform
