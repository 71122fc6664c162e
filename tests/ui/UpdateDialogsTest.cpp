// The update prompt with its clock-driven auto-accept, the new-version notice, and the
// update's windows asked for from a worker thread.
#include "core/History.h"
#include "platform/Deployment.h"
#include "platform/Files.h"
#include "service/update/UpdateFlow.h"
#include "support/FakeUi.h"
#include "support/ManualClock.h"
#include "support/ScopedDeployment.h"
#include "support/TempDir.h"
#include "ui/AutoUpdateDialog.h"
#include "ui/MainWindow.h"
#include "ui/QtUpdateUi.h"
#include "ui/NewVersionDialog.h"
#include "ui/NewVersionPrompt.h"
#include "UiTestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include "support/NoMenuActions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

namespace tdv {
namespace {

// Tests the update windows on the GUI thread with a ManualClock, so the auto-accept is stepped
// minute by minute without real waiting. A prompt is answered by a click, a key, closing it or the
// clock, and the outcome is read from the dialog's result. The UpdateUiTest cases call QtUpdateUi
// from a second thread while the test's thread keeps processing events, because the worker may be
// waiting for something only the GUI thread can do. The windows opened that way are found among
// the visible top-level widgets, and their deferred deletion is delivered by hand.
const std::string Prompt = service::OptionalUpdatePrompt;

// A missing widget is reported by name, but EXPECT does not end the test, so the null pointer
// still goes back to the caller.
template <class T>
T* child(QWidget& parent, const char* name) {
    T* w = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The top-level widgets of a class that are shown now.
template <class T>
std::vector<T*> shown() {
    std::vector<T*> out;
    // A closed window stays in topLevelWidgets until it is deleted, so the visibility check is
    // what leaves it out.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) out.push_back(t);
    return out;
}

// A test body runs outside any event loop, where processEvents leaves deleteLater requests
// pending. Asking for this event type by name delivers them, for all objects.
void dropDeletedWidgets() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(AutoUpdateDialogTest, TextsButtonsAndWhatOpeningStarts) {
    test::ManualClock clock;
    ui::AutoUpdateDialog dialog(Prompt, clock);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tolvane Auto - Update"));
    auto* yes = child<QPushButton>(dialog, "yesButton");
    auto* no = child<QPushButton>(dialog, "noButton");
    auto* whatsNew = child<QPushButton>(dialog, "whatsNewButton");
    auto* text = child<QPlainTextEdit>(dialog, "promptText");
    // Stops here if a widget is missing, since the lines below dereference all four.
    ASSERT_TRUE(yes && no && whatsNew && text);
    EXPECT_EQ(yes->text(), QStringLiteral("&Yes"));
    EXPECT_TRUE(yes->isDefault());
    EXPECT_EQ(no->text(), QStringLiteral("&No"));
    EXPECT_EQ(whatsNew->text(), QStringLiteral("&What's New?"));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_FALSE(dialog.timerRunning()) << "the timer starts when the prompt opens";

    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(text->toPlainText().toStdString(), Prompt);
    EXPECT_TRUE(dialog.timerRunning());
    EXPECT_GE(dialog.autoAcceptLimit(), 5);
    EXPECT_LE(dialog.autoAcceptLimit(), 14);
    EXPECT_TRUE(test::saveSnapshot(dialog, QStringLiteral("AutoUpdateDialog")));
    dialog.reject();
    EXPECT_FALSE(dialog.timerRunning()) << "no tick after the answer";
}

TEST(AutoUpdateDialogTest, TheLimitIsAlwaysFiveToFourteen) {
    // A single draw could land in the range by chance, so many are taken; the first one outside it
    // ends the test.
    for (int i = 0; i < 200; ++i) {
        const int limit = ui::drawAutoAcceptLimit();
        ASSERT_GE(limit, 5);
        ASSERT_LE(limit, 14);
    }
}

TEST(AutoUpdateDialogTest, AcceptsItselfOneMinuteAfterTheDrawnLimit) {
    test::ManualClock clock;
    ui::AutoUpdateDialog dialog(Prompt, clock);
    dialog.show();
    const int limit = dialog.autoAcceptLimit();
    // Runs one tick past the limit. With a limit of 5 the loop handles minutes 1 to 6: at the top
    // of the sixth round five ticks have passed and the dialog must still be open, and the sixth
    // tick closes it.
    for (int minute = 1; minute <= limit + 1; ++minute) {
        // The timer's thread waits for its next minute before time moves on.
        ASSERT_TRUE(clock.waitForTotalWaits(static_cast<std::size_t>(minute)));
        EXPECT_TRUE(dialog.isVisible()) << "still open after " << minute - 1 << " minutes";
        clock.advance(ui::AutoUpdateTickMs);
        // The tick is counted through the GUI thread's events, so the loop waits for the count to
        // catch up; otherwise the next visibility check could run before this tick was handled.
        ASSERT_TRUE(test::processEventsUntil([&] { return dialog.minuteCount() == minute; }));
    }
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.timerRunning());
}

// One way to leave the prompt and the dialog result it must give; name also becomes part of the
// test's name.
struct AnswerCase {
    const char* name;
    std::function<void(ui::AutoUpdateDialog&)> answer;
    int result;
};
// GoogleTest finds this through the argument's namespace and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AutoUpdateAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AutoUpdateAnswerTest, ResultOfEachWayOut) {
    test::ManualClock clock;
    ui::AutoUpdateDialog dialog(Prompt, clock);
    // exec blocks until the dialog is answered, so the answer is queued first and runs inside the
    // dialog's own event loop.
    QTimer::singleShot(0, &dialog, [&] { GetParam().answer(dialog); });
    EXPECT_EQ(dialog.exec(), GetParam().result);
}

// Enter and Escape are sent to the dialog itself, not to a button, so they check the default
// button and the dialog's own key handling. The last lambda names each case, so a failure reads as
// ResultOfEachWayOut/Escape rather than as a number.
INSTANTIATE_TEST_SUITE_P(
    Ways, AutoUpdateAnswerTest,
    ::testing::Values(
        AnswerCase{"Yes", [](ui::AutoUpdateDialog& d) { child<QPushButton>(d, "yesButton")->click(); }, QDialog::Accepted},
        AnswerCase{"Enter", [](ui::AutoUpdateDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, QDialog::Accepted},
        AnswerCase{"No", [](ui::AutoUpdateDialog& d) { child<QPushButton>(d, "noButton")->click(); }, QDialog::Rejected},
        AnswerCase{"Escape", [](ui::AutoUpdateDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
        AnswerCase{"Closed", [](ui::AutoUpdateDialog& d) { d.close(); }, QDialog::Rejected}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(AutoUpdateDialogTest, WhatsNewOpensTheRevisionHistoryAndThePromptStays) {
    test::TempDir dir;
    const std::string script = dir.file("browser.sh");
    const std::string record = dir.file("opened");
    {
        std::ofstream out(script);
        // Stands in for a browser: the first argument is the file to write and the second is the
        // address to open. The text goes to a temporary name and is then renamed, so the record
        // never exists half written when the test sees it.
        out << "#!/bin/sh\nprintf '%s' \"$2\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n";
    }
    ::chmod(script.c_str(), 0700);
    // The command already carries the record's path as its first argument, and the address to open
    // follows as the second.
    test::ScopedDeployment deployment([&](platform::Deployment& d) {
        d.BrowserCommand = script + " " + record;
        d.DefaultServiceHost = "svc.test:8080";
    });
    test::ManualClock clock;
    ui::AutoUpdateDialog dialog(Prompt, clock);
    dialog.show();
    child<QPushButton>(dialog, "whatsNewButton")->click();
    // The script runs as a process of its own, so the test waits for its file before reading it.
    ASSERT_TRUE(test::processEventsUntil([&] { return platform::fileExists(record); }));
    EXPECT_EQ(platform::readFile(record), "http://svc.test:8080/stuff/TDV_Rev_History.html");
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
}

TEST(NewVersionNoticeTest, TextAndNothingThatClosesIt) {
    ui::NewVersionDialog notice;
    EXPECT_EQ(notice.windowTitle(), QStringLiteral("Tolvane Dovrel"));
    auto* text = child<QLabel>(notice, "noticeText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Downloading new version of Tolvane Dovrel (may take up to 2 minutes)..."));
    // Tests only the horizontal bit, so the vertical alignment is left open.
    EXPECT_TRUE(text->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(notice.findChildren<QPushButton*>().isEmpty());
    EXPECT_FALSE(notice.windowFlags() & Qt::WindowCloseButtonHint);

    notice.show();
    QApplication::processEvents();
    EXPECT_TRUE(test::saveSnapshot(notice, QStringLiteral("NewVersionDialog")));
    // Tries both keys and close(), then lets events run, so that a close that was merely queued
    // would also be noticed.
    QTest::keyClick(&notice, Qt::Key_Escape);
    QTest::keyClick(&notice, Qt::Key_Return);
    notice.close();
    QApplication::processEvents();
    EXPECT_TRUE(notice.isVisible());
}

// The update's worker asks; the test's thread is the GUI thread.
class UpdateUiTest : public ::testing::Test {
protected:
    // Clears away a notice that a test left open, even one that failed halfway. It uses finish
    // because close() leaves the notice standing, and then delivers the deletions so that no
    // window carries over into the next test.
    void TearDown() override {
        for (auto* n : shown<ui::NewVersionDialog>()) n->finish();
        dropDeletedWidgets();
    }

    // Runs `call` on a worker while the GUI thread keeps its events going.
    void onWorker(const std::function<void()>& call, const std::function<void()>& whileWaiting = {}) {
        // Set by the worker and polled by the GUI thread, so it has to be atomic. Joining straight
        // away would deadlock when the call needs the GUI thread, so events are processed until
        // the call has returned and only then is the worker joined.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            call();
            done = true;
        });
        // Runs on the GUI thread while the worker may still be inside its call; this is where a
        // test answers a prompt the worker is waiting on.
        if (whileWaiting) whileWaiting();
        EXPECT_TRUE(test::processEventsUntil([&] { return done.load(); }));
        worker.join();
    }

    // Declared before updateUi, which is built from it, so it is constructed first and destroyed
    // last.
    test::ManualClock clock;
    ui::QtUpdateUi updateUi{clock};
};

TEST_F(UpdateUiTest, AWorkerGetsThePromptsAnswerAndTheMainWindowStaysUsable) {
    for (const char* button : {"yesButton", "noButton"}) {
        // Starts as the opposite of what is expected, false for yesButton and true for noButton,
        // so an answer that never arrives fails the check below.
        bool answer = !std::string(button).starts_with("yes");
        onWorker([&] { answer = updateUi.askUpdate(Prompt); },
                 [&] {
                     ASSERT_TRUE(test::processEventsUntil([] { return shown<ui::AutoUpdateDialog>().size() == 1; }));
                     ui::AutoUpdateDialog* prompt = shown<ui::AutoUpdateDialog>()[0];
                     // Modality is what would block input to the main window, so the prompt must
                     // have none even though the worker waits for its answer.
                     EXPECT_EQ(prompt->windowModality(), Qt::NonModal);
                     EXPECT_EQ(child<QPlainTextEdit>(*prompt, "promptText")->toPlainText().toStdString(), Prompt);
                     child<QPushButton>(*prompt, button)->click();
                 });
        // The worker has been joined by now, so the plain bool can be read without further
        // locking.
        EXPECT_EQ(answer, std::string(button) == "yesButton") << button;
        dropDeletedWidgets();
        EXPECT_TRUE(shown<ui::AutoUpdateDialog>().empty());
    }
}

TEST_F(UpdateUiTest, TheNoticeOpensOnceWithoutTheWorkerWaitingAndGoesWhenAsked) {
    // Nothing is clicked during this call, so it can end only if showing the notice does not wait
    // for an answer.
    onWorker([&] {
        updateUi.showNewVersionNotice();
        updateUi.showNewVersionNotice();
    });
    ASSERT_TRUE(test::processEventsUntil([] { return shown<ui::NewVersionDialog>().size() == 1; }));
    // Gives a second notice, had one been queued, the chance to appear before they are counted.
    QApplication::processEvents();
    EXPECT_EQ(shown<ui::NewVersionDialog>().size(), 1u);

    onWorker([&] { updateUi.closeNewVersionNotice(); });
    // The notice goes away through the GUI thread's events, possibly after the worker has
    // returned, hence the wait.
    ASSERT_TRUE(test::processEventsUntil([] { return shown<ui::NewVersionDialog>().empty(); }));
}

TEST_F(UpdateUiTest, RemovingTheTrayIconWaitsUntilItIsGone) {
    test::NoMenuActions actions;
    auto* window = new ui::MainWindow(/*trayAvailable=*/false, actions);
    window->addTrayIcon();
    // Makes sure there is an icon to remove; otherwise the null check at the end would hold
    // without any removal.
    ASSERT_NE(window->trayIcon(), nullptr);
    bool goneWhenReturned = false;
    onWorker([&] {
        updateUi.removeTrayIcon();
        goneWhenReturned = true;
    });
    EXPECT_TRUE(goneWhenReturned);
    // Read without processing further events, so the icon has to be gone by the time the worker's
    // call is over.
    EXPECT_EQ(window->trayIcon(), nullptr);
    delete window;
}

}  // namespace
}  // namespace tdv
