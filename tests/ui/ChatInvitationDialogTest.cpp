/*
 * Exercises the chat invitation dialog alone and through the asker that worker threads call.
 * Alone, the dialog is driven by direct ticks, by its own timer, or by an answer queued before
 * exec(), and the result is read from exec() or result(). Through the asker, each worker blocks in
 * askToJoin() while the test's thread processes events, finds the open dialogs among the top-level
 * widgets and clicks their buttons. The futures then carry the answers back, so get() is called on
 * them only once they are ready.
 */
#include "support/ManualClock.h"
#include "ui/ChatInvitationDialog.h"
#include "ui/QtChatInvitationAsker.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace tdv {
namespace {

const QString Invitation = QStringLiteral(
    "The following users are waiting to chat with you:\nbob, carol\nDo you want join them in the chat room ?");

// The check is an EXPECT because ASSERT macros can only be used in functions that return void.
// Callers dereference the result at once, so the name must match the object name of a button in
// the dialog.
QPushButton* button(QWidget& dialog, const char* name) {
    auto* b = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

TEST(ChatInviteDialogTest, TextsButtonsAndTopmostWindow) {
    ui::ChatInvitationDialog dialog(Invitation);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("An invitation to chat on Tolvane"));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(button(dialog, "yesButton")->text(), QStringLiteral("&Yes"));
    EXPECT_TRUE(button(dialog, "yesButton")->isDefault());
    EXPECT_EQ(button(dialog, "noButton")->text(), QStringLiteral("&No"));
    EXPECT_EQ(button(dialog, "noMoreInvitationsButton")->text(), QStringLiteral("&I don't want to be invited to chat"));
    EXPECT_FALSE(dialog.timer().isActive()) << "the timer starts when the dialog opens";

    dialog.show();
    QApplication::processEvents();
    auto* text = dialog.findChild<QLabel*>(QStringLiteral("invitationText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), Invitation);
    EXPECT_EQ(text->textFormat(), Qt::PlainText) << "member names from the service are never markup";
    EXPECT_TRUE(dialog.timer().isActive());
    EXPECT_EQ(dialog.timer().interval(), 1000);
    EXPECT_TRUE(test::saveSnapshot(dialog, QStringLiteral("ChatInvitationDialog")));
}

TEST(ChatInviteDialogTest, LeftUnansweredItClosesAsNoAfter600Ticks) {
    ui::ChatInvitationDialog dialog(Invitation);
    dialog.show();
    // The limit itself is still allowed and the next tick closes the dialog. No events are
    // processed in this loop, so the dialog's own timer cannot add ticks to the count.
    for (int i = 0; i < ui::ChatInvitationDialog::TickLimit; ++i) dialog.onTick();
    EXPECT_TRUE(dialog.isVisible()) << "600 ticks are not yet too many";
    dialog.onTick();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), ui::ChatInvitationDialog::No);
    EXPECT_FALSE(dialog.timer().isActive()) << "closing stops the timer";
}

TEST(ChatInviteDialogTest, ItsOwnTimerEndsTheModalDialogAsNo) {
    ui::ChatInvitationDialog dialog(Invitation, /*tickMs=*/0);  // a tick on every pass of the event loop
    // Nothing answers the dialog here, so exec() returns only if the timer closes it. At 1000 ms a
    // tick the 601 ticks would take about ten minutes; at 0 ms they pass in moments.
    EXPECT_EQ(dialog.exec(), ui::ChatInvitationDialog::No);
    EXPECT_EQ(dialog.ticks(), ui::ChatInvitationDialog::TickLimit + 1);
}

// One way of leaving the dialog: answer acts on the open dialog, and result is what exec() must
// then return.
struct AnswerCase {
    const char* name;
    std::function<void(ui::ChatInvitationDialog&)> answer;
    int result;
};
// GoogleTest finds this overload by the type's namespace and prints a failing case by its name
// instead of as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ChatInviteAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ChatInviteAnswerTest, EachWayOutHasItsResult) {
    ui::ChatInvitationDialog dialog(Invitation);
    // exec() blocks in its own event loop, so the answer is queued first and runs inside that
    // loop. The dialog is the context object, so the call is dropped if the dialog is destroyed
    // before the timer fires.
    QTimer::singleShot(0, &dialog, [&] { GetParam().answer(dialog); });
    EXPECT_EQ(dialog.exec(), GetParam().result);
    EXPECT_FALSE(dialog.timer().isActive());
}

// Return must act as the default button, Yes, while Escape and closing the window both count as
// No. The name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Ways, ChatInviteAnswerTest,
    ::testing::Values(AnswerCase{"Yes", [](auto& d) { button(d, "yesButton")->click(); }, ui::ChatInvitationDialog::Yes},
                      AnswerCase{"No", [](auto& d) { button(d, "noButton")->click(); }, ui::ChatInvitationDialog::No},
                      AnswerCase{"NoMoreInvitations", [](auto& d) { button(d, "noMoreInvitationsButton")->click(); },
                                 ui::ChatInvitationDialog::NoMoreInvitations},
                      AnswerCase{"Enter", [](auto& d) {
                                     QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                                     // Sent to the dialog itself, so the outcome does not depend
                                     // on which widget has the focus.
                                     QApplication::sendEvent(&d, &enter);
                                 },
                                 ui::ChatInvitationDialog::Yes},
                      AnswerCase{"Escape", [](auto& d) {
                                     QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                                     QApplication::sendEvent(&d, &escape);
                                 },
                                 ui::ChatInvitationDialog::No},
                      AnswerCase{"Closed", [](auto& d) { d.close(); }, ui::ChatInvitationDialog::No}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// Visibility is checked because a closed dialog can stay in topLevelWidgets() until it is deleted,
// and such a dialog must no longer count as open.
std::vector<ui::ChatInvitationDialog*> openInvitations() {
    std::vector<ui::ChatInvitationDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ui::ChatInvitationDialog*>(w); d && d->isVisible()) out.push_back(d);
    return out;
}

TEST(ChatInvitationAskerTest, SeveralInvitationsFromWorkersAnswerEachOnItsOwn) {
    test::ManualClock clock;
    ui::QtChatInvitationAsker asker(clock);
    auto first = std::async(std::launch::async, [&] { return asker.askToJoin("first invitation"); });
    ASSERT_TRUE(test::processEventsUntil([] { return openInvitations().size() == 1; }));
    // Asked only after the first dialog is on screen, so the count of two shows that the first one
    // does not hold back the second.
    auto second = std::async(std::launch::async, [&] { return asker.askToJoin("second invitation"); });
    ASSERT_TRUE(test::processEventsUntil([] { return openInvitations().size() == 2; }));

    // The order of topLevelWidgets() says nothing about which invitation came first, so the
    // dialogs are told apart by their text.
    auto byText = [](const char* text) -> ui::ChatInvitationDialog* {
        for (auto* d : openInvitations())
            if (d->findChild<QLabel*>(QStringLiteral("invitationText"))->text() == QString::fromLatin1(text)) return d;
        return nullptr;
    };
    ui::ChatInvitationDialog* one = byText("first invitation");
    ui::ChatInvitationDialog* two = byText("second invitation");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(one->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(one->timer().interval(), 1000) << "a second of the clock's time per tick";

    // The later invitation is answered first; the earlier one is not held up behind it.
    QPointer<ui::ChatInvitationDialog> gone(two);
    button(*two, "noMoreInvitationsButton")->click();
    // A wait of 0 ms only polls. Blocking in get() instead would stop this thread from processing
    // the events that the worker and the dialog depend on.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), service::InvitationAnswer::NoMoreInvitations);
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_TRUE(test::processEventsUntil([&] { return gone.isNull(); })) << "an answered invitation is freed";

    // This also lets the first worker finish: the future of a std::async thread waits for that
    // thread when it is destroyed.
    button(*one, "yesButton")->click();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return first.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(first.get(), service::InvitationAnswer::Yes);
}

}  // namespace
}  // namespace tdv
