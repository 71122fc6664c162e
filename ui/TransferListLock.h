#pragma once
// Guards the main window's transfer list. The GUI thread holds it while it adds,
// changes or removes rows; other threads read the list only under it.
#include "platform/Sync.h"

namespace tdv::ui {

platform::RecursiveLock& transferListLock();

}  // namespace tdv::ui
