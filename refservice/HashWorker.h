#pragma once
// The loop of a password hasher process: answers hash requests on its channel
// one after another until the service closes it.
#include "platform/LocalSocket.h"

namespace tdv::refservice {

// 0 when the channel was closed between requests; 1 on a malformed request, a
// channel closed in the middle of one, or an answer that could not be sent.
int serveHashRequests(platform::LocalSocket& channel);

}  // namespace tdv::refservice
