#pragma once
// Giving freed heap memory back to the system.

namespace tdv::platform {

// Returns the free pages of every heap arena to the system (glibc's malloc_trim), so
// a burst of short-lived allocations (a full library rebuild's read-ahead) does not
// stay resident after it ends.
void returnFreedMemory();

}  // namespace tdv::platform
