#pragma once
// The update flow (mandatory or optional) as the session and heartbeat start it.
#include <functional>
#include <vector>

namespace tdv::service {

// null restores the default, which only keeps the requests (recordedUpdateRequests).
void setRunUpdate(std::function<void(bool mandatory)> run);
void RunUpdate(bool mandatory);

std::vector<bool> recordedUpdateRequests();  // true = mandatory, in order
void clearRecordedUpdateRequests();

}  // namespace tdv::service
