#pragma once
// A session with scripted collaborators, its own session values and settings, and a
// manual clock that the tests run forward; the deployment points at the test's service.
#include "core/History.h"
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "platform/Deployment.h"
#include "platform/Socket.h"
#include "service/session/Session.h"
#include "support/FakeUi.h"
#include "support/ManualClock.h"
#include "support/ScopedDeployment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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

// Keeps what it was handed, in order.
template <typename T>
class Recorded {
public:
    void add(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(value));
    }
    std::vector<T> items() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

// Every collaborator of the session, each scriptable through a function; the defaults
// share nothing, open no listener and record what the heartbeat hands on.
class SessionFakes : public service::ShareLibraryForSession,
                     public service::PeerListener,
                     public service::UpdateRunner,
                     public service::ChatPrompter,
                     public service::PushRequestHandler,
                     public service::SavedTicketHandler,
                     public service::TransferListView {
public:
    struct Push {
        int count;
        std::string records;
        bool operator==(const Push&) const = default;
    };

    void rebuildLibrary() override { call(onRebuild); }
    bool uploadShareList() override { return onUpload ? onUpload() : true; }
    int sharedFileCount() override { return onCount ? onCount() : 0; }
    void sendLeechReport(bool sharesNothing) override {
        if (onLeechReport) onLeechReport(sharesNothing);
    }
    void shareFolder(const std::string& folder) override {
        if (onShareFolder) onShareFolder(folder);
    }
    service::PeerListenerResult open() override { return onOpenListener ? onOpenListener() : service::PeerListenerResult{}; }
    void close() override { call(onCloseListener); }
    void RunUpdate(bool mandatory) override {
        updates.add(mandatory);
        if (onUpdate) onUpdate(mandatory);
    }
    void ChatPromptThread(std::string list) override { chats.add(std::move(list)); }
    void handlePushRequests(int count, std::string records) override { pushes.add({count, std::move(records)}); }
    void handleSavedTicket() override { ++savedTicketChecks; }
    bool hasListedTransfers() override { return onListed ? onListed() : false; }

    std::function<void()> onRebuild;
    std::function<bool()> onUpload;
    std::function<int()> onCount;
    std::function<void(bool)> onLeechReport;
    std::function<void(const std::string&)> onShareFolder;
    std::function<service::PeerListenerResult()> onOpenListener;
    std::function<void()> onCloseListener;
    std::function<void(bool)> onUpdate;
    std::function<bool()> onListed;

    Recorded<bool> updates;  // true = mandatory
    Recorded<std::string> chats;
    Recorded<Push> pushes;
    std::atomic<int> savedTicketChecks{0};

private:
    static void call(const std::function<void()>& f) {
        if (f) f();
    }
};

class ServiceTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        settings = std::make_unique<core::SettingsStore>(core::SettingsEnvironment{});
        session = std::make_unique<service::Session>(service::SessionCollaborators{
            clock, values, *settings, fakes, fakes, fakes, fakes, fakes, fakes, fakes, history});
    }

    void TearDown() override {
        clock.requestStop();
        EXPECT_TRUE(session->threads().waitForAll(30000)) << "session threads did not end";
        session.reset();
    }

    // DefaultServiceHost (and ServiceHost, as at start-up) on the given host.
    void pointServiceAt(const std::string& host) {
        deployment.change([&](platform::Deployment& d) {
            d.DefaultServiceHost = host;
            d.ReplyNotice = TestReplyNotice;
            d.FormNotice = "Tolvane Dovrel form notice";
            d.GuestPassword = "guestpw";
        });
        values.setServiceHost(host);
    }

    // Publishes a settings edit, as the options dialog would.
    void editSettings(const std::function<void(core::Settings&)>& edit) {
        settings->update([&](core::SettingsStore& s) { edit(s.settings); });
    }

    ScopedDeployment deployment;
    ManualClock clock;
    core::SessionValues values;
    FakeHistory history;
    SessionFakes fakes;
    std::unique_ptr<core::SettingsStore> settings;
    std::unique_ptr<service::Session> session;
};

}  // namespace tdv::test
