#include "platform/MemoryRelease.h"

#include <malloc.h>

namespace tdv::platform {

void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace tdv::platform
