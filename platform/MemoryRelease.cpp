#include "platform/MemoryRelease.h"

#include <malloc.h>

#include <cstdlib>

namespace tdv::platform {

namespace {

// glibc's own starting value: a heap's free top above this goes back to the system.
constexpr int TrimThreshold = 128 * 1024;
// Above the 64 KiB at which glibc gathers its small free blocks and trims, below its
// 128 KiB mmap threshold, so it comes from the heap itself.
constexpr std::size_t TrimProbe = 96 * 1024;

}  // namespace

void keepHeapTopsSmall() {
    // glibc raises the trim threshold for good once a large block has been freed (a
    // library's cache file is one), and then keeps whole freed regions below it.
    ::mallopt(M_TRIM_THRESHOLD, TrimThreshold);
}

void returnThreadHeapTop() {
    // malloc_trim gives back the free pages inside every heap, but not the free top of
    // a thread's own heap, where what that thread freed gathers: a large block freed
    // there makes glibc shrink it.
    void* volatile probe = std::malloc(TrimProbe);  // volatile: not optimised away as unused
    std::free(probe);
}

void returnFreedMemory() {
    keepHeapTopsSmall();
    ::malloc_trim(0);
    returnThreadHeapTop();
}

}  // namespace tdv::platform
