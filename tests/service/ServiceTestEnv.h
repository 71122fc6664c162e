#pragma once
// The process-wide state the service routines read, set up per test and put back after.
#include "core/History.h"
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "platform/Socket.h"
#include "service/ChatSeam.h"
#include "service/LibrarySeam.h"
#include "service/PeerListenerSeam.h"
#include "service/PushSeam.h"
#include "service/ServiceFlags.h"
#include "service/ServiceThreads.h"
#include "service/UpdateSeam.h"
#include "support/FakeUi.h"

#include <gtest/gtest.h>

#include <memory>

namespace tdv::test {

inline const std::string TestReplyNotice = "Tolvane Dovrel service notice, 40 bytes.";

// A loopback port on which nothing accepts: bound, never listening.
class DeadPort {
public:
    DeadPort() {
        socket_.create();
        socket_.bind("127.0.0.1", 0);
        port_ = socket_.localPort();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    void release() { socket_.close(); }  // the port can then be taken by a late service

private:
    platform::TcpSocket socket_;
    int port_ = 0;
};

class ServiceTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        platform::clearStop();
        platform::setTimeScale(0.001);
        core::session().reset();
        settings_ = std::make_unique<core::SettingsStore>(core::SettingsEnvironment{});
        core::setAppSettings(settings_.get());
        core::setHistorySink(&history);
        service::clearRecordedUpdateRequests();
        service::clearRecordedChatLists();
        service::clearRecordedPushRequests();
        service::setLeechMode(false);
        service::setOfferUpdates(true);
    }

    void TearDown() override {
        platform::requestStop();
        EXPECT_TRUE(service::waitForServiceThreads(30000)) << "service threads did not end";
        platform::clearStop();
        core::setHistorySink(nullptr);
        core::setWindowOps(nullptr);
        core::setAppSettings(nullptr);
        service::setLibraryHooks({});
        service::setPeerListener({}, {});
        service::setRunUpdate({});
        service::setChatPrompt({});
        service::setPushRequestHandler({});
        core::session().reset();
        platform::setDeployment(platform::Deployment::defaults());
        platform::setTimeScale(1.0);
    }

    // DefaultServiceHost (and ServiceHost, as at start-up) on the given host.
    void pointServiceAt(const std::string& host) {
        platform::Deployment d = platform::Deployment::defaults();
        d.DefaultServiceHost = host;
        d.ReplyNotice = TestReplyNotice;
        d.FormNotice = "Tolvane Dovrel form notice";
        d.GuestPassword = "guestpw";
        platform::setDeployment(d);
        core::session().ServiceHost = host;
    }

    FakeHistory history;
    std::unique_ptr<core::SettingsStore> settings_;
};

}  // namespace tdv::test
