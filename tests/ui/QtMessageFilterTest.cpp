/*
 * Checks which Qt messages are kept from the terminal, first as a table of single verdicts and
 * then by opening a real main window with and without the filter. A recording message handler
 * takes the terminal's place, and the fixture puts it in before each test. The window test depends
 * on its order: the unfiltered run comes first, then the filter goes in on top of the recorder, so
 * whatever it lets through lands in the same vector.
 */
#include "ui/MainWindow.h"
#include "ui/QtMessageFilter.h"
#include "UiTestSupport.h"

#include <QGuiApplication>
#include <QPointer>
#include <QtGlobal>
#include "support/NoMenuActions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tdv {
namespace {

// Stands for the terminal: every message that reaches it.
std::mutex recordedMutex;
std::vector<std::string> recorded;

// Qt calls the handler on whichever thread logs, so the vector is touched only under the mutex.
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard<std::mutex> g(recordedMutex);
    recorded.push_back(text.toStdString());
}

// Empties the record while reading it, so each call returns only what arrived since the one
// before.
std::vector<std::string> takeRecorded() {
    std::lock_guard<std::mutex> g(recordedMutex);
    return std::exchange(recorded, {});
}

class QtMessageFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        takeRecorded();
        qInstallMessageHandler(recordMessage);
    }
    // A null handler brings back Qt's default one, which also takes off a filter that the test
    // installed.
    void TearDown() override { qInstallMessageHandler(nullptr); }

    // What start-up does to the window and its tray icon, then some events.
    static void openWindowWithTray() {
        test::NoMenuActions actions;
        QPointer<ui::MainWindow> window = new ui::MainWindow(/*trayAvailable=*/false, actions);
        window->addTrayIcon();
        window->OnOpen();
        // The condition never holds, so events are processed until the limit of 100 runs out.
        test::processEventsUntil([] { return false; }, 100);
        delete window.data();
    }
};

TEST_F(QtMessageFilterTest, DropsOnlyQtWarningsAboutWhatThePlatformCannotDo) {
    const struct {
        QtMsgType type;
        const char* text;
        bool dropped;
    } cases[] = {
        {QtWarningMsg, "This plugin does not support raise()", true},
        {QtWarningMsg, "This plugin does not support lower()", true},
        {QtWarningMsg, "This plugin does not support grabbing the keyboard", true},
        {QtWarningMsg, "QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)",
         true},
        {QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-alice'", true},
        // The same words at another severity, or around other words, are someone else's.
        {QtWarningMsg, "QStandardPaths: wrong permissions on runtime directory /run/user/1000, 0755 instead of 0700",
         false},
        {QtCriticalMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-alice'", false},
        {QtCriticalMsg, "This plugin does not support raise()", false},
        {QtWarningMsg, "This plugin does not support raise() of the about box", false},
        {QtWarningMsg, "This plugin does not support QPlatformServices::openUrl() for 'http://x/'.", false},
        {QtWarningMsg, "QObject::connect: No such signal MainWindow::exitRequested(int)", false},
        {QtWarningMsg, "Unable to write .html file", false},
        {QtDebugMsg, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ui::isPlatformLimitationNotice(c.type, QString::fromUtf8(c.text)), c.dropped);
    }
}

TEST_F(QtMessageFilterTest, ShowingTheWindowWithoutADisplayLeavesOnlyTheProgramsOwnMessages) {
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        GTEST_SKIP() << "needs the offscreen platform, which cannot raise a window";
    // Without the filter the platform's notices reach the terminal.
    openWindowWithTray();
    // Taking the messages also clears them, so the final comparison sees only what came after the
    // filter was installed.
    const std::vector<std::string> unfiltered = takeRecorded();
    for (const char* notice : {"This plugin does not support raise()",
                               "QObject::connect: No such signal "
                               "QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)"})
        EXPECT_NE(std::find(unfiltered.begin(), unfiltered.end(), notice), unfiltered.end()) << notice;

    ui::installQtMessageFilter();
    ui::installQtMessageFilter();  // a second install must not chain the filter to itself
    openWindowWithTray();
    qWarning("tolvane: a warning of the program's own");
    // The text is one the filter drops as a warning; as a critical message it has to get through.
    qCritical("This plugin does not support raise()");
    EXPECT_EQ(takeRecorded(), (std::vector<std::string>{"tolvane: a warning of the program's own",
                                                        "This plugin does not support raise()"}));
}

}  // namespace
}  // namespace tdv
