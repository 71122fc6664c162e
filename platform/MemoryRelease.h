#pragma once
// Giving freed heap memory back to the system.

namespace tdv::platform {

// From now on every heap gives back a free top over 128 KiB, as glibc does at start
// (it raises that bound for good once a large block has been freed).
void keepHeapTopsSmall();
// The free top of the calling thread's own heap back to the system: for a thread that
// is about to end after a burst of short-lived allocations.
void returnThreadHeapTop();
// Returns the free pages of every heap arena to the system (glibc's malloc_trim), and
// the free top of the calling thread's own heap, so a burst of short-lived allocations
// (a library rebuild on that thread) does not stay resident after it ends.
void returnFreedMemory();

}  // namespace tdv::platform
