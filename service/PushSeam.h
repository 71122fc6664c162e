#pragma once
// The relayed transfer requests of a heartbeat reply, handed to the upload side.
#include <functional>
#include <string>
#include <vector>

namespace tdv::service {

struct PushRequests {
    int count = 0;
    std::string records;  // the whole records text, owned by the handler
};

// null restores the default, which only keeps what it was given.
void setPushRequestHandler(std::function<void(int count, std::string records)> handler);
void handlePushRequests(int count, std::string records);

std::vector<PushRequests> recordedPushRequests();
void clearRecordedPushRequests();

}  // namespace tdv::service
