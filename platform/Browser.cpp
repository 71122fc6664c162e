#include "platform/Browser.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"

extern char** environ;

namespace tdv::platform {

bool launchBrowser(const std::string& command, const std::string& url) {
    std::vector<std::string> words;
    std::string word;
    for (char c : command) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    if (words.empty()) return false;
    words.push_back(url);

    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // glibc's posix_spawnp reports a program that cannot be executed as an error here.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Reaped in the background so the browser never lingers as a zombie; nobody waits for it.
    std::thread([pid] {
        int status = 0;
        retryOnEintr([&] { return ::waitpid(pid, &status, 0); });
    }).detach();
    return true;
}

}  // namespace tdv::platform
