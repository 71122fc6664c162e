// Exit from the tray menu logs the session out at the service. The client's own
// wiring, session routines and main window run in this process; the service is the
// reference service binary on loopback. The binary's path follows the GoogleTest options.
#include "app/Wiring.h"
#include "core/History.h"
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "core/Startup.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "service/session/Heartbeat.h"
#include "service/session/Session.h"
#include "support/FakeUi.h"
#include "support/ReferenceService.h"
#include "support/SystemTestKit.h"
#include "support/TempDir.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

using namespace tdv;
using namespace tdv::test;

// Filled by main from the first argument that GoogleTest leaves over; SetUp launches this path as
// a child process.
std::string serviceBinary;

const std::string KeyB = "C4187D2E9B60F35AA1D7";
const std::string Notice = "Tolvane Dovrel exit test form";

class ExitLogout : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("service.ini"), referenceDeploymentText("127.0.0.1:1", KeyB, Notice));
        service = startReferenceService(serviceBinary, "127.0.0.1:0", dir.file("service.db"),
                                        dir.file("service.ini"), "alice:right-pw");
        port = listeningPort(*service);
        ASSERT_NE(port, 0) << service->transcript();

        // The client's side: the same deployment pointed at the service, as --deployment gives it.
        writeFile(dir.file("client.ini"),
                  referenceDeploymentText("127.0.0.1:" + std::to_string(port), KeyB, Notice));
        auto loaded = platform::loadDeployment(dir.file("client.ini"));
        ASSERT_TRUE(loaded.deployment) << loaded.error;
        platform::setDeployment(*loaded.deployment);
        platform::setTimeScale(0.002);

        std::filesystem::create_directories(dir.file("home"));
        settings = std::make_unique<core::SettingsStore>(
            core::SettingsEnvironment{dir.file("home"), dir.file("registry"), {}, {}});
        core::setAppSettings(settings.get());
        core::setHistorySink(&history);
        wiring = std::make_unique<app::ProgramWiring>(platform::systemClock());
        core::SessionValues& s = wiring->sessionValues();
        s.setServiceHost(loaded.deployment->DefaultServiceHost);
        s.setIdentity({"DSL", "alice", "right-pw"});
        wiring->settingsLoaded(*settings);
        window = new ui::MainWindow(/*trayAvailable=*/false, *wiring);
    }

    void TearDown() override {
        platform::requestStop();
        EXPECT_TRUE(wiring->session()->threads().waitForAll(30000)) << "session threads did not end";
        platform::clearStop();
        delete window.data();
        wiring.reset();
        core::setHistorySink(nullptr);
        core::setAppSettings(nullptr);
        platform::setDeployment(platform::Deployment::defaults());
        platform::setTimeScale(1.0);
        if (HasFailure() && service) std::fprintf(stderr, "%s\n", service->transcript().c_str());
        service.reset();
    }

    AdminClient admin() const { return AdminClient(port, adminTokenBeside(dir.file("service.db"))); }
    std::vector<std::string> requestsFor(const std::string& page) const {
        return lines(admin().get("/admin/requests?page=" + page).value_or(""));
    }
    std::vector<std::string> sessions() const { return lines(admin().get("/admin/sessions").value_or("")); }

    TempDir dir;
    std::unique_ptr<ChildProcess> service;
    int port = 0;
    std::unique_ptr<core::SettingsStore> settings;
    FakeHistory history;
    std::unique_ptr<app::ProgramWiring> wiring;
    QPointer<ui::MainWindow> window;
};

TEST_F(ExitLogout, ExitFromTheTrayMenuEndsTheSessionAtTheService) {
    wiring->startSession();
    ASSERT_TRUE(eventually([&] { return history.contains("You are Sharing 0 Files\r\n"); }));
    ASSERT_TRUE(history.contains("You are Logged in as alice\r\n"));
    ASSERT_TRUE(eventually([&] { return !requestsFor("/stuff/tdv/MP3heartbeat.asp").empty(); }));
    const std::string id = wiring->sessionValues().sessionUserId();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(sessions(), (std::vector<std::string>{"alice " + id + " in"}));
    EXPECT_TRUE(requestsFor("/stuff/tdv/MP3logout.asp").empty());

    window->OnExit();

    // The logout went out before Exit returned.
    EXPECT_TRUE(wiring->sessionValues().isLoggedOut());
    EXPECT_EQ(sessions(), (std::vector<std::string>{"alice " + id + " out"}));
    auto logouts = requestsFor("/stuff/tdv/MP3logout.asp");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_NE(logouts[0].find(" alice UserID=" + id), std::string::npos) << logouts[0];
    // The heartbeat sees the logout at the top of its loop and ends by itself.
    EXPECT_TRUE(eventually([&] { return !wiring->session()->heartbeatRunning(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "Exit destroys the main window";
}

TEST_F(ExitLogout, ExitBeforeAnyLoginSendsNoLogout) {
    // The service is there, but no session was brought up.
    window->OnExit();
    EXPECT_TRUE(wiring->sessionValues().isLoggedOut());
    EXPECT_TRUE(requestsFor("/stuff/tdv/MP3logout.asp").empty());
    EXPECT_TRUE(sessions().empty());
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc >= 2) serviceBinary = argv[1];
    // Listing the cases (CTest's discovery) needs no service.
    if (serviceBinary.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "usage: %s [gtest options] REFSERVICE\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps using argc and argv for its whole life, so these locals are declared
    // before it and outlive it.
    int qtArgc = 1;
    char name[] = "tdv_exit_logout_tests";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
