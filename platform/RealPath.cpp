#include "platform/RealPath.h"

#include <cstdlib>
#include <memory>

namespace tdv::platform {

std::optional<std::string> realPath(const std::string& path) {
    // A NUL would end the path early and name another file than the one asked for.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace tdv::platform
