#include "platform/EnvironmentOverlay.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

extern char** environ;

namespace tdv::platform {

void withEnvironmentVariable(const std::string& name, const std::string& value, const std::function<void()>& call) {
    if (std::getenv(name.c_str())) {
        call();
        return;
    }
    struct Overlay {
        std::string entry;
        std::vector<char*> array;
    };
    // One overlay at a time; each one's array and text live as long as the process, since a
    // reader on another thread may still hold them after the environment is put back.
    static std::mutex lock;
    static auto* kept = new std::vector<std::unique_ptr<Overlay>>;
    std::lock_guard<std::mutex> guard(lock);
    Overlay& overlay = *kept->emplace_back(std::make_unique<Overlay>());
    overlay.entry = name + "=" + value;
    for (char** e = environ; e && *e; ++e) overlay.array.push_back(*e);
    overlay.array.push_back(overlay.entry.data());
    overlay.array.push_back(nullptr);
    char** const saved = environ;
    environ = overlay.array.data();
    call();
    environ = saved;
}

}  // namespace tdv::platform
