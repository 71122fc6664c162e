#pragma once
// Scheduling priority of the calling thread.

namespace tdv::platform {

// Lets every thread of normal priority run before the calling one when both are
// ready (Linux nice 10 for this thread alone); false when the system refused.
// A thread cannot take its normal priority back without privileges.
bool yieldPriorityToOthers();

}  // namespace tdv::platform
