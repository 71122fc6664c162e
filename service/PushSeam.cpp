/*
 * Passes relayed push requests to whichever handler is registered, or keeps them in a recorder
 * while there is none. The handler is swapped and copied under one mutex, and the recorder locks
 * itself.
 */
#include "service/PushSeam.h"

#include "service/SeamRecorder.h"

#include <mutex>

namespace tdv::service {

namespace {
std::mutex seamMutex;
std::function<void(int, std::string)> pushHandler;
SeamRecorder<PushRequests> recorder;
}  // namespace

void setPushRequestHandler(std::function<void(int, std::string)> handler) {
    std::lock_guard<std::mutex> lock(seamMutex);
    pushHandler = std::move(handler);
}

void handlePushRequests(int count, std::string records) {
    std::function<void(int, std::string)> handler;
    {
        // Copying the handler lets it run outside the lock, so it may itself call
        // setPushRequestHandler without deadlocking.
        std::lock_guard<std::mutex> lock(seamMutex);
        handler = pushHandler;
    }
    if (handler)
        handler(count, std::move(records));
    else
        recorder.record(PushRequests{count, std::move(records)});
}

std::vector<PushRequests> recordedPushRequests() { return recorder.items(); }
void clearRecordedPushRequests() { recorder.clear(); }

}  // namespace tdv::service
