#include "transfer/uploads/SharedPathCheck.h"

#include <algorithm>

#include "platform/RealPath.h"
#include "transfer/LibraryForTransfers.h"

namespace tdv::transfer {

std::optional<std::string> sharedLocalPath(const std::string& requested, LibraryForTransfers& library) {
    std::string path = requested;
    std::replace(path.begin(), path.end(), '\\', '/');
    // A relative path would be resolved against the working folder, which no peer names.
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::optional<std::string> real = platform::realPath(path);
    if (!real || !library.isSharedPath(*real)) return std::nullopt;
    return real;
}

}  // namespace tdv::transfer
