/*
 * Holds the one process-wide lock that callers of transferListLock() share.
 */
#include "ui/TransferListLock.h"

namespace tdv::ui {

namespace {
platform::RecursiveLock gTransferListLock;
}

platform::RecursiveLock& transferListLock() { return gTransferListLock; }

}  // namespace tdv::ui
