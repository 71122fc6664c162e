/*
 * Passes update requests to the function installed with setRunUpdate, or records them while none
 * is installed.
 */
#include "service/UpdateSeam.h"

#include "service/SeamRecorder.h"

#include <mutex>

namespace tdv::service {

namespace {
std::mutex seamMutex;
std::function<void(bool)> runUpdate;
SeamRecorder<bool> recorder;
}  // namespace

void setRunUpdate(std::function<void(bool)> run) {
    std::lock_guard<std::mutex> lock(seamMutex);
    runUpdate = std::move(run);
}

void RunUpdate(bool mandatory) {
    std::function<void(bool)> run;
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        // Copied under the lock and called outside it, so a long update does not block
        // setRunUpdate and may even call it.
        run = runUpdate;
    }
    if (run)
        run(mandatory);
    else
        recorder.record(mandatory);
}

std::vector<bool> recordedUpdateRequests() { return recorder.items(); }
void clearRecordedUpdateRequests() { recorder.clear(); }

}  // namespace tdv::service
