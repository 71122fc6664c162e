/*
 * Covers the folder scan dialog, the about box, the questions asked through ui::qtPrompts() and
 * the layout of five small windows. The scan dialog's results are tested by queueing an answer and
 * then calling exec(). The prompt tests first register a handler with whenModalShown, then ask,
 * mostly from a std::async worker, and process events until the answer is back. The handler has to
 * be registered before the question, since it is what answers the modal dialog.
 */
#include "platform/Deployment.h"
#include "ui/AboutDialog.h"
#include "ui/QtPrompts.h"
#include "ui/ScanFoldersDialog.h"
#include "ui/AutoUpdateDialog.h"
#include "ui/ChatInvitationDialog.h"
#include "ui/NewVersionDialog.h"
#include "UiTestSupport.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace tdv {
namespace {

TEST(ScanDialogTest, TextsAndButtons) {
    ui::ScanFoldersDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tolvane Dovrel setup"));
    auto* text = dialog.findChild<QLabel*>(QStringLiteral("scanText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(),
              QStringLiteral("Tolvane Dovrel will automatically scan your hard disk for audio and video files to share."));
    auto* next = dialog.findChild<QPushButton*>(QStringLiteral("nextButton"));
    auto* dontScan = dialog.findChild<QPushButton*>(QStringLiteral("dontScanButton"));
    ASSERT_NE(next, nullptr);
    ASSERT_NE(dontScan, nullptr);
    EXPECT_EQ(next->text(), QStringLiteral("&Next >"));
    EXPECT_TRUE(next->isDefault());
    // A grave accent, not an apostrophe, and the trailing space.
    EXPECT_EQ(dontScan->text(), QStringLiteral("&Don`t scan, I will specify "));
    EXPECT_FALSE(dontScan->isDefault());

    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(test::saveSnapshot(dialog, QStringLiteral("ScanFoldersDialog")));
}

using test::whenModalShown;

// answer acts on the open dialog, and result is the QDialog code that exec() must return for it.
struct ScanCase {
    const char* name;
    std::function<void(ui::ScanFoldersDialog&)> answer;
    int result;
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanDialogResultTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanDialogResultTest, ResultOfEachWayOut) {
    ui::ScanFoldersDialog dialog;
    // The zero timer fires inside exec()'s event loop. Calling the answer before exec() would act
    // on a dialog that is not open yet.
    QTimer::singleShot(0, &dialog, [&] { GetParam().answer(dialog); });
    EXPECT_EQ(dialog.exec(), GetParam().result);
    EXPECT_FALSE(dialog.isVisible());
}

// Closing the window and Escape must mean the same as declining the scan. Escape is stood for by
// reject(), the function QDialog calls for that key.
INSTANTIATE_TEST_SUITE_P(
    Ways, ScanDialogResultTest,
    ::testing::Values(
        ScanCase{"Next",
                 [](ui::ScanFoldersDialog& d) { d.findChild<QPushButton*>(QStringLiteral("nextButton"))->click(); },
                 QDialog::Accepted},
        ScanCase{"DontScan",
                 [](ui::ScanFoldersDialog& d) { d.findChild<QPushButton*>(QStringLiteral("dontScanButton"))->click(); },
                 QDialog::Rejected},
        ScanCase{"Closed", [](ui::ScanFoldersDialog& d) { d.close(); }, QDialog::Rejected},
        ScanCase{"Escape", [](ui::ScanFoldersDialog& d) { d.reject(); }, QDialog::Rejected}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST(AboutDialogTest, ShowsVersionAndTheDeploymentNotice) {
    platform::Deployment d = platform::Deployment::defaults();
    d.AboutNotice = "Notice line one\r\nline two";
    // The deployment is shared by the whole process, so it is set before the dialog is built and
    // put back at the end of the test.
    platform::setDeployment(d);
    ui::AboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Tolvane Dovrel"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(),
              QStringLiteral("Tolvane Dovrel (TM) Version 1.65a"));
    auto* notice = dialog.findChild<QPlainTextEdit*>(QStringLiteral("noticeEdit"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isReadOnly());
    // The notice is stored with \r\n and must read back with a plain \n, without a stray \r at the
    // end of its first line.
    EXPECT_EQ(notice->toPlainText(), QStringLiteral("Notice line one\nline two"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(test::saveSnapshot(dialog, QStringLiteral("AboutDialog")));
    // The setting outlives this test, so later tests would otherwise see the changed notice.
    platform::setDeployment(platform::Deployment::defaults());
}

// icon and buttons are what the worker asks with, qtIcon is what the box must show for them, and
// expected is what the worker must get back after the click.
struct PromptCase {
    const char* name;
    core::MsgIcon icon;
    core::MsgButtons buttons;
    QMessageBox::Icon qtIcon;
    QMessageBox::StandardButton click;  // NoButton: close the box instead
    core::MsgAnswer expected;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class QtPromptsTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(QtPromptsTest, WorkerBlocksUntilTheGuiThreadAnswers) {
    const PromptCase& c = GetParam();
    // Atomic because the worker writes it while this thread reads it. The two flags below are
    // plain because the handler runs on the test's own thread.
    std::atomic<bool> answered{false};
    bool sawBox = false;
    bool waitedForAnswer = false;
    whenModalShown<QMessageBox>([&](QMessageBox* box) {
        sawBox = true;
        // The box is still open at this point, so answered being false shows that messageBox() has
        // not returned to the worker early.
        waitedForAnswer = !answered;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Tolvane Dovrel"));
        EXPECT_EQ(box->text(), QStringLiteral("Question text\nsecond line"));
        EXPECT_EQ(box->icon(), c.qtIcon);
        if (c.click == QMessageBox::NoButton) {
            box->close();
        } else if (QAbstractButton* b = box->button(c.click)) {
            b->click();
        } else {
            ADD_FAILURE() << "no such button";
            // Closed even though the test has already failed: the worker would otherwise go on
            // waiting for an answer.
            box->close();
        }
    });
    auto answer = std::async(std::launch::async, [&] {
        // The question is passed with \r\n, and the handler above expects the box to show \n
        // alone.
        core::MsgAnswer a = ui::qtPrompts().messageBox("Question text\r\nsecond line", c.icon, c.buttons);
        answered = true;
        return a;
    });
    // Events have to be processed before get() is called. The box opens on this thread, so
    // blocking in get() first would leave the worker and this thread waiting for each other.
    ASSERT_TRUE(test::processEventsUntil([&] { return answered.load(); }));
    EXPECT_TRUE(sawBox);
    EXPECT_TRUE(waitedForAnswer) << "the worker waits for the answer";
    EXPECT_EQ(answer.get(), c.expected);
}

// YesNoClosed is the case without a click: a Yes/No box has no Cancel button, and closing it must
// come back as No.
INSTANTIATE_TEST_SUITE_P(
    Boxes, QtPromptsTest,
    ::testing::Values(
        PromptCase{"YesNoYes", core::MsgIcon::Question, core::MsgButtons::YesNo, QMessageBox::Question,
                   QMessageBox::Yes, core::MsgAnswer::Yes},
        PromptCase{"YesNoNo", core::MsgIcon::None, core::MsgButtons::YesNo, QMessageBox::NoIcon, QMessageBox::No,
                   core::MsgAnswer::No},
        PromptCase{"YesNoClosed", core::MsgIcon::Warning, core::MsgButtons::YesNo, QMessageBox::Warning,
                   QMessageBox::NoButton, core::MsgAnswer::No},
        PromptCase{"OkCancelCancel", core::MsgIcon::Information, core::MsgButtons::OkCancel,
                   QMessageBox::Information, QMessageBox::Cancel, core::MsgAnswer::Cancel},
        PromptCase{"OkCancelOk", core::MsgIcon::Information, core::MsgButtons::OkCancel, QMessageBox::Information,
                   QMessageBox::Ok, core::MsgAnswer::Ok},
        PromptCase{"Ok", core::MsgIcon::Critical, core::MsgButtons::Ok, QMessageBox::Critical, QMessageBox::Ok,
                   core::MsgAnswer::Ok}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// A question asked on the GUI thread cannot be handed to that thread and waited for, as the thread
// would then wait for itself. The box has to run its event loop inside the call, and the handler
// answers it from there.
TEST(QtPromptsGuiThreadTest, AskedOnTheGuiThreadRunsDirectly) {
    whenModalShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    EXPECT_EQ(ui::qtPrompts().messageBox("Direct?", core::MsgIcon::Question, core::MsgButtons::YesNo),
              core::MsgAnswer::No);
}

TEST(QtPromptsScanTest, ScanPromptFromAWorker) {
    for (bool scan : {true, false}) {
        SCOPED_TRACE(scan);
        // scan is captured by value, as the handler runs later from the event loop. The Next
        // button must give the worker true and the other button false.
        whenModalShown<ui::ScanFoldersDialog>([scan](ui::ScanFoldersDialog* dialog) {
            dialog->findChild<QPushButton*>(QString::fromLatin1(scan ? "nextButton" : "dontScanButton"))->click();
        });
        auto answer = std::async(std::launch::async, [] { return ui::qtPrompts().askScanYesNo(); });
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(answer.get(), scan);
    }
}

// Every small window lays itself out: at the desktop's font and at 2x nothing is cut.
TEST(DialogLayouts, EverySmallWindowKeepsItsControlsWhole) {
    // The windows have different types, so they are held as QWidget, whose virtual destructor lets
    // the vector delete each one properly.
    std::vector<std::unique_ptr<QWidget>> windows;
    windows.push_back(std::make_unique<ui::AboutDialog>());
    windows.push_back(std::make_unique<ui::ScanFoldersDialog>());
    windows.push_back(std::make_unique<ui::AutoUpdateDialog>("A new version of Tolvane Dovrel is ready. Install it now?"));
    windows.push_back(std::make_unique<ui::ChatInvitationDialog>(QStringLiteral("alice invites you to chat.")));
    windows.push_back(std::make_unique<ui::NewVersionDialog>());
    for (auto& w : windows) {
        SCOPED_TRACE(w->metaObject()->className());
        w->show();
        // A layout gets its final geometry once the window is shown and its events are processed,
        // so the check comes after both.
        QApplication::processEvents();
        test::expectLaidOut(*w);
        w->hide();
    }
    // The cast relies on NewVersionDialog being the last window added, so a further window has to
    // be pushed before it. The release() below must follow, or the vector would delete the window
    // a second time.
    static_cast<ui::NewVersionDialog&>(*windows.back()).finish();
    windows.back().release();  // finish() deletes it
}

}  // namespace
}  // namespace tdv
