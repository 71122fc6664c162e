#pragma once
// What the Napster gateway is handed by the wiring.
#include "core/SessionValues.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"

#include <functional>
#include <memory>

namespace tdv::napster {

// The deployment in force: redirector and napigator hosts, FormNotice, ReplyNotice.
using DeploymentSource = std::function<std::shared_ptr<const platform::Deployment>()>;

struct NapsterCollaborators {
    platform::Clock& clock;
    // sessionUserId, LoggedOut, the behind-firewall flag and ServiceHost.
    core::SessionValues& values;
    DeploymentSource deployment = platform::deployment;
};

}  // namespace tdv::napster
