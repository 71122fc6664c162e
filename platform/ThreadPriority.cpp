#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tdv::platform {

bool yieldPriorityToOthers() {
    // On Linux a nice value belongs to the thread whose id is named, not to the process.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, self, 10) == 0;
}

}  // namespace tdv::platform
