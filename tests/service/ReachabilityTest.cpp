// The reachability test: a TCP connection to the default service host, with the
// fallback address when the name does not resolve.
#include "support/FakeService.h"
#include "ServiceTestEnv.h"
#include "service/session/Reachability.h"

using namespace tdv;
using namespace tdv::test;

namespace {

using Reachability = ServiceTestBase;

TEST_F(Reachability, DefaultHostOrItsFallbackMustAcceptAConnection) {
    FakeService live;
    DeadPort dead;
    const std::string livePort = std::to_string(live.port());
    const std::string deadPort = std::to_string(dead.port());
    struct Case {
        const char* name;
        std::string host;      // DefaultServiceHost
        std::string fallback;  // FallbackServiceAddress
        bool reachable;
    } cases[] = {
        {"address answering", "127.0.0.1:" + livePort, "127.0.0.1", true},
        {"address not answering", "127.0.0.1:" + deadPort, "127.0.0.1", false},
        // An empty name never resolves, and asks no name server.
        {"name unresolved, fallback answering", ":" + livePort, "127.0.0.1", true},
        {"name unresolved, fallback not answering", ":" + deadPort, "127.0.0.1", false},
        {"name unresolved, no fallback", ":" + livePort, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deployment.change([&](platform::Deployment& d) {
            d.DefaultServiceHost = c.host;
            d.FallbackServiceAddress = c.fallback;
        });
        values.setServiceHost(live.host());  // never probed
        EXPECT_EQ(service::CheckServiceReachable(), c.reachable);
    }
    EXPECT_TRUE(live.requests().empty()) << "a plain connection, no request";
}

}  // namespace
