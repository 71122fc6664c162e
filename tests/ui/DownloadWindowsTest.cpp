/*
 * Tests the windows a download can open: the overwrite or resume question, the save-as dialog, the
 * notice about the user's own file and the progress window. Rules of a dialog are checked on a
 * dialog built directly, while requests through ui::qtDownloadWindows() mostly come from another
 * thread as this one processes events. A progress window follows a TransferRecord, so its tests
 * raise events on the record, process events until a label or button changes, and then check the
 * texts and the reference count. A closed window is deleted later, so tests flush deferred deletes
 * before they expect a QPointer to be null.
 */
#include "core/History.h"
#include "library/MediaKind.h"
#include "support/FakeUi.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "transfer/RecordingObserver.h"
#include "transfer/records/TransferRecord.h"
#include "ui/MainWindow.h"
#include "ui/CurrentDownloadView.h"
#include "ui/DownloadProgressWindow.h"
#include "ui/QtDownloadWindows.h"
#include "ui/OverwriteOrResumeDialog.h"
#include "ui/SaveAsDialog.h"
#include "ui/OwnFilePrompt.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include "support/NoMenuActions.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

namespace tdv {
namespace {

using test::SongRef;
using transfer::TransferRecord;

// Builds a record from one line of text whose fields are joined with a question mark. With size
// 4096 and the defaults it begins with music?song.mp3? and ends with ?4096?x?42?44100?128. An
// argument that itself contained a question mark would shift the fields after it.
transfer::TransferRef ticketRecord(std::int32_t kind, const std::string& size, const std::string& freq = "44100",
                       const std::string& bitrate = "128", const std::string& name = "song.mp3") {
    const std::string text = "music?" + name + "?10.0.0.7?6699?" + size + "?x?42?" + freq + "?" + bitrate;
    return TransferRecord::fromTicketEntry(kind, text.c_str());
}

// Returns the first visible match, or null if there is none. Hidden widgets are skipped because a
// closed window stays in topLevelWidgets() until its deferred delete has run. The type needs
// Q_OBJECT for qobject_cast to recognise it.
template <class Widget>
Widget* shownTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<Widget*>(w); found && found->isVisible()) return found;
    return nullptr;
}

// Counts by the same rule as shownTopLevel(), so closed windows that still await deletion are left
// out.
template <class Widget>
int shownTopLevels() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<Widget*>(w) && w->isVisible()) ++n;
    return n;
}

// Polls without waiting, which makes it usable as the condition of processEventsUntil(). A real
// wait would block the thread on which the worker's question has to be shown.
template <class T>
bool ready(std::future<T>& f) {
    return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}

// deleteLater() only posts a DeferredDelete event, which a plain processEvents() call may leave in
// the queue. Sending that event type with a null receiver delivers it for every object that has
// one waiting.
void deleteClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// ---- Overwrite prompt ----

struct ResumeCase {
    const char* name;
    bool mp3;                  // the file on disk has an MP3 frame header (44100 Hz, 128 kbit/s)
    std::uint64_t existing;    // its size
    const char* announced;     // the record's size text
    const char* freq;
    const char* bitrate;
    // Chooses KindNapster for the record instead of KindDirect. The kind matters where the
    // announced rates differ from those of the file.
    bool napster;
    // Whether Resume must be offered. The same flag gives the button's enabled state, which button
    // is the default, and the offset expected in the record.
    bool resume;
};
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class OverwriteResumeTest : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(OverwriteResumeTest, ResumeIsOfferedByTheRule) {
    const ResumeCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("song.mp3");
    // Both files are named song.mp3, so only their content differs. Without a frame header the
    // prompt shows ? for both rates and must not offer Resume.
    if (c.mp3)
        test::writeMp3(path, c.existing);
    else
        test::writeSparseFile(path, "plain text, no frame header", c.existing);
    SongRef record(ticketRecord(c.napster ? transfer::KindNapster : transfer::KindDirect, c.announced, c.freq,
                                c.bitrate));

    ui::OverwriteOrResumeDialog dialog(path, *record);
    auto* resume = dialog.findChild<QPushButton*>(QStringLiteral("resumeButton"));
    ASSERT_NE(resume, nullptr);
    // As the cases have it, the local file must be an MP3 and shorter than the announced size, and
    // for a direct download both rates must match as well. So 1000 bytes of 4096 at 44100 Hz and
    // 128 can be resumed, while 4096 of 4096 cannot.
    EXPECT_EQ(resume->isEnabled(), c.resume);
    const QString size = QString::number(c.existing);
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>(QStringLiteral("yourSongEdit"))->toPlainText(),
              c.mp3 ? "song.mp3\nsize = " + size + " bytes, freq = 44100 hz, bitrate = 128"
                    : "song.mp3\nsize = " + size + " bytes, freq = ? hz, bitrate = ?");
    // These values come from the record's text, whereas the box above reads them from the file.
    // The two can differ, as with 44100 on disk and 48000 announced.
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>(QStringLiteral("newSongEdit"))->toPlainText(),
              QStringLiteral("song.mp3\nsize = %1 bytes, freq = %2 hz, bitrate = %3")
                  .arg(QString::fromLatin1(c.announced), QString::fromLatin1(c.freq), QString::fromLatin1(c.bitrate)));

    // Enter answers with the default button: Resume wherever resuming is possible.
    auto* overwrite = dialog.findChild<QPushButton*>(QStringLiteral("overwriteButton"));
    EXPECT_EQ(resume->isDefault(), c.resume);
    EXPECT_EQ(overwrite->isDefault(), !c.resume);
    // The key goes to the widget that has the focus, as a typed Enter would, and to the dialog
    // itself if nothing has it.
    QTimer::singleShot(0, &dialog, [&dialog] {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : &dialog, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // The offset is kept as text. Resume stores the size of the local file, "1000" in the cases
    // that allow it, which is the position just after the bytes already there; Overwrite must
    // leave "0".
    EXPECT_EQ(record->resumeOffset, c.resume ? std::to_string(c.existing) : std::string("0"));
}

// SameSizeMp3 and LargerMp3Napster mark the limits. A file of equal size already counts as too
// long, and the Napster kind relaxes only the comparison of rates, not the size or the need for an
// MP3.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverwriteResumeTest,
    ::testing::Values(
        ResumeCase{"ShorterMp3SameRates", true, 1000, "4096", "44100", "128", false, true},
        ResumeCase{"ShorterMp3OtherBitRate", true, 1000, "4096", "44100", "192", false, false},
        ResumeCase{"ShorterMp3OtherFrequency", true, 1000, "4096", "48000", "128", false, false},
        ResumeCase{"ShorterMp3OtherRatesNapster", true, 1000, "4096", "22050", "64", true, true},
        ResumeCase{"SameSizeMp3", true, 4096, "4096", "44100", "128", false, false},
        ResumeCase{"LargerMp3", true, 5000, "4096", "44100", "128", false, false},
        ResumeCase{"LargerMp3Napster", true, 5000, "4096", "44100", "128", true, false},
        ResumeCase{"NotAnMp3", false, 1000, "4096", "44100", "128", false, false},
        ResumeCase{"NotAnMp3Napster", false, 1000, "4096", "44100", "128", true, false}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

TEST(OverwriteDialogTest, TextsButtonsAndTheirAnswers) {
    test::TempDir dir;
    const std::string path = dir.file("song.mp3");
    test::writeMp3(path, 1000);
    SongRef record(ticketRecord(transfer::KindDirect, "4096"));
    {
        // The inner block ends the dialog's life before the test does, so its hold on the record
        // can be checked both ways: the count is 2 while the dialog exists and 1 after it.
        ui::OverwriteOrResumeDialog dialog(path, *record);
        EXPECT_EQ(record->refCount(), 2) << "the prompt holds the record";
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tolvane Dovrel"));
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("questionText"))->text(),
                  QStringLiteral("You already have this song on your computer. What would you like to do ?"));
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("yourSongLabel"))->text(), QStringLiteral("Your song:"));
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("newSongLabel"))->text(), QStringLiteral("New song:"));
        EXPECT_TRUE(dialog.findChild<QPlainTextEdit*>(QStringLiteral("yourSongEdit"))->isReadOnly());
        EXPECT_TRUE(dialog.findChild<QPlainTextEdit*>(QStringLiteral("newSongEdit"))->isReadOnly());
        auto* overwrite = dialog.findChild<QPushButton*>(QStringLiteral("overwriteButton"));
        auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"));
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("resumeButton"))->text(), QStringLiteral("&Resume"));
        EXPECT_EQ(overwrite->text(), QStringLiteral("&Overwrite"));
        EXPECT_FALSE(overwrite->isDefault()) << "the shorter MP3 can be resumed: Resume is the default";
        EXPECT_EQ(cancel->text(), QStringLiteral("&Cancel"));
        dialog.show();
        QApplication::processEvents();
        test::expectLaidOut(dialog);
        EXPECT_TRUE(test::saveSnapshot(dialog, QStringLiteral("OverwriteOrResumeDialog")));
        dialog.hide();

        // One dialog object is opened three times, and each exec() returns its own result.
        // Overwrite gives Accepted just as Resume does, so the record's offset is what tells those
        // two answers apart.
        QTimer::singleShot(0, overwrite, &QPushButton::click);
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        QTimer::singleShot(0, cancel, &QPushButton::click);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        QTimer::singleShot(0, &dialog, &QDialog::close);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(record->resumeOffset, "0") << "only Resume sets the offset";
    }
    EXPECT_EQ(record->refCount(), 1);
}

TEST(OverwriteDialogTest, AskedByAWorkerThatWaitsForTheAnswer) {
    test::TempDir dir;
    const std::string path = dir.file("song.mp3");
    test::writeMp3(path, 1000);
    SongRef record(ticketRecord(transfer::KindDirect, "4096"));
    for (const char* click : {"resumeButton", "cancelButton"}) {
        SCOPED_TRACE(click);
        // Both rounds share one record, so the offset of "1000" that the Resume round leaves
        // behind is cleared before the Cancel round.
        record->resumeOffset = "0";
        test::whenModalShown<ui::OverwriteOrResumeDialog>([click](ui::OverwriteOrResumeDialog* dialog) {
            dialog->findChild<QPushButton*>(QString::fromLatin1(click))->click();
        });
        auto answer =
            std::async(std::launch::async, [&] { return ui::qtDownloadWindows().askOverwrite(path, *record); });
        ASSERT_TRUE(test::processEventsUntil([&] { return ready(answer); }));
        // click is a plain character pointer, and comparing it directly would compare addresses,
        // so it is turned into a std::string first.
        const bool resumed = std::string(click) == "resumeButton";
        EXPECT_EQ(answer.get(), resumed);
        EXPECT_EQ(record->resumeOffset, resumed ? "1000" : "0");
    }
}

// ---- Save-as prompt ----

TEST(SaveAsDialogTest, FilterTextBecomesNameFilters) {
    struct Case {
        // Pairs of description and patterns separated by |, with || at the end. Qt wants the
        // patterns in brackets with spaces between them, so "Audio Files
        // (*.mp2;*.wav)|*.mp2;*.wav|" becomes "Audio Files (*.mp2 *.wav)", and *.* becomes *,
        // which also matches names without a dot. A description with no patterns after it, such as
        // "Broken|", gives no filter.
        std::string filter;
        QStringList expected;
    } cases[] = {
        {library::MediaFileFilter("a.mp3"), {"MP3 Files (*.mp3)", "All Files (*)"}},
        {library::MediaFileFilter("noextension"), {"All Files (*)"}},
        {"Audio Files (*.mp2;*.wav)|*.mp2;*.wav|All Files (*.*)|*.*||", {"Audio Files (*.mp2 *.wav)", "All Files (*)"}},
        {"", {}},
        {"Broken|", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(ui::SaveAsDialog::qtNameFilters(c.filter), c.expected);
    }
    const QStringList video = ui::SaveAsDialog::qtNameFilters(library::MediaFileFilter("clip.avi"));
    // An ASSERT, because the next check indexes into the list.
    ASSERT_EQ(video.size(), 2);
    // Counts one "*." for each extension in the video entry, so a change to the video extensions
    // of MediaFileFilter changes this number too.
    EXPECT_EQ(video[0].count(QStringLiteral("*.")), 10) << video[0].toStdString();
}

TEST(SaveAsDialogTest, OffersDontAskMeAgainAndStartsAtTheFileName) {
    ui::SaveAsDialog dialog("song.mp3", library::MediaFileFilter("song.mp3"), QDir::homePath());
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QStringLiteral("Save"));
    // With no default suffix, QFileDialog leaves a name typed without an extension as it is.
    EXPECT_TRUE(dialog.defaultSuffix().isEmpty());
    EXPECT_EQ(dialog.nameFilters(), (QStringList{"MP3 Files (*.mp3)", "All Files (*)"}));
    EXPECT_EQ(dialog.dontAskAgainBox().text(), QStringLiteral("Don't ask me again"));
    EXPECT_FALSE(dialog.dontAskAgain());
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.dontAskAgainBox().isVisible());
    // value(0) gives an empty string if nothing is selected, so that case fails this check instead
    // of reading past the end of the list.
    EXPECT_TRUE(dialog.selectedFiles().value(0).endsWith(QStringLiteral("/song.mp3")));
    EXPECT_TRUE(test::saveSnapshot(dialog, QStringLiteral("SaveAsDialog")));
}

TEST(SaveAsDialogTest, AskedByAWorkerTheAnswerCarriesThePathAndTheCheckBox) {
    test::TempDir dir;
    for (bool tick : {true, false}) {
        SCOPED_TRACE(tick);
        test::whenModalShown<ui::SaveAsDialog>([&, tick](ui::SaveAsDialog* dialog) {
            // The request below passes an empty folder, so the folder in the returned path can
            // only come from this change made in the dialog.
            dialog->setDirectory(QString::fromStdString(dir.path()));
            // What the user types into the name field.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("chosen.mp3"));
            dialog->dontAskAgainBox().setChecked(tick);
            // accept() is protected in QFileDialog but public in QDialog. It is virtual, so
            // calling it through the base class still runs the file dialog's own handling.
            static_cast<QDialog*>(dialog)->accept();  // as the Save button does
        });
        auto answer = std::async(std::launch::async, [] {
            return ui::qtDownloadWindows().askSaveAs("song.mp3", library::MediaFileFilter("song.mp3"), "");
        });
        ASSERT_TRUE(test::processEventsUntil([&] { return ready(answer); }));
        const auto chosen = answer.get();
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->path, dir.file("chosen.mp3"));
        EXPECT_EQ(chosen->dontAskAgain, tick);
    }

    // Leaving the dialog without saving must give an empty optional, not a result with an empty
    // path.
    test::whenModalShown<ui::SaveAsDialog>([](ui::SaveAsDialog* dialog) { dialog->reject(); });
    auto cancelled = std::async(std::launch::async, [] { return ui::qtDownloadWindows().askSaveAs("song.mp3", "", ""); });
    ASSERT_TRUE(test::processEventsUntil([&] { return ready(cancelled); }));
    EXPECT_FALSE(cancelled.get().has_value());
}

// Where the dialog opens, and that choosing an existing file asks nothing more: the
// download's overwrite prompt answers that.
TEST(SaveAsDialogTest, OpensInTheDownloadFolderThenWhereTheUserLastSaved) {
    test::TempDir dir;
    const QString downloads = QString::fromStdString(dir.file("Downloads"));
    const QString other = QString::fromStdString(dir.file("Music"));
    QDir().mkpath(downloads);
    QDir().mkpath(other);
    test::writeMp3(dir.file("Music/song.mp3"), 1000);  // the name chosen exists already

    // Opens in `downloadFolder`; answers with `pick` as the folder, typing the file name.
    auto ask = [&](const std::string& downloadFolder, const QString& pick, QString& openedIn, bool& askedAgain) {
        // Capturing by reference works because ask() goes on processing events until the worker
        // has its answer, so pick, openedIn and askedAgain are still there when the handler runs.
        test::whenModalShown<ui::SaveAsDialog>([&](ui::SaveAsDialog* dialog) {
            // Read before setDirectory() below, which would replace the folder this test wants to
            // see.
            openedIn = dialog->directory().absolutePath();
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            dialog->setDirectory(pick);
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("song.mp3"));
            // A replace question of the file dialog's own would be a modal box of its own.
            QTimer::singleShot(0, [&askedAgain] {
                // This runs in the event loop that such a box would start. The save dialog can
                // itself be the active modal widget when no question appears, so it is excluded by
                // type.
                if (QWidget* box = QApplication::activeModalWidget(); box && !qobject_cast<ui::SaveAsDialog*>(box)) {
                    askedAgain = true;
                    // Closing the box lets accept() return, so an unwanted question shows up as a
                    // failed check and not as a test that hangs.
                    box->close();
                }
            });
            // accept() is a slot, so it can be called by name although it is protected in
            // QFileDialog. The direct connection runs it before the handler goes on.
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);  // as its Save button
        });
        auto answer = std::async(std::launch::async, [&] {
            return ui::qtDownloadWindows().askSaveAs("song.mp3", "", downloadFolder);
        });
        // An EXPECT, since a lambda that returns a value cannot use the ASSERT macros.
        EXPECT_TRUE(test::processEventsUntil([&] { return ready(answer); }));
        return answer.get();
    };

    QString openedIn;
    bool askedAgain = false;
    // The dialog opens in Downloads but the answer saves into Music, which makes Music the folder
    // the next question must start in.
    auto first = ask(downloads.toStdString(), other, openedIn, askedAgain);
    EXPECT_EQ(openedIn, downloads);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->path, dir.file("Music/song.mp3"));
    EXPECT_FALSE(askedAgain) << "replacing is the overwrite prompt's question";

    auto second = ask(downloads.toStdString(), other, openedIn, askedAgain);
    EXPECT_EQ(openedIn, other) << "the folder last used";
    ASSERT_TRUE(second.has_value());

    // Takes the remembered folder away: it may be used only while it still exists.
    QDir(other).removeRecursively();
    QDir().mkpath(downloads);
    ask(downloads.toStdString(), downloads, openedIn, askedAgain);
    EXPECT_EQ(openedIn, downloads) << "the last folder is gone: the download folder again";
    // The previous question was answered in Downloads, so that is now the remembered folder. With
    // it removed and an empty download folder passed below, only the home folder is left.
    QDir(downloads).removeRecursively();
    ask("", QDir::homePath(), openedIn, askedAgain);
    EXPECT_EQ(openedIn, QDir::homePath()) << "never the folder the program was started in";
}

// ---- Self-download notice ----

TEST(SelfDownloadNoticeTest, AMessageBoxOpensWithoutWaitingAndStaysUntilOk) {
    // The thread is joined before any event is processed. If the call waited for the user's OK,
    // join() would never return, so getting past this line shows that it does not wait.
    std::thread([] {
        ui::qtDownloadWindows().showSelfDownloadNotice("Oops, you are downloading song.mp3 from yourself!\r\n");
    }).join();
    ASSERT_TRUE(test::processEventsUntil([] { return shownTopLevel<QMessageBox>() != nullptr; }));
    QPointer<QMessageBox> notice = shownTopLevel<QMessageBox>();
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("Tolvane Dovrel"));
    // The \r\n at the end of the message is dropped before the text is shown.
    EXPECT_EQ(notice->text(), QStringLiteral("Oops, you are downloading song.mp3 from yourself!"));
    EXPECT_EQ(notice->icon(), QMessageBox::Information);
    EXPECT_EQ(notice->standardButtons(), QMessageBox::Ok);
    EXPECT_FALSE(notice->isModal()) << "nothing else waits for it";
    EXPECT_TRUE(notice->findChildren<QTimer*>().isEmpty()) << "it does not close by itself";
    EXPECT_TRUE(test::saveSnapshot(*notice, QStringLiteral("OwnFileMessage")));
    notice->button(QMessageBox::Ok)->click();
    deleteClosedWindows();
    EXPECT_TRUE(notice.isNull()) << "freed with its window";
}

TEST(SelfDownloadNoticeTest, SeveralMayBeOpen) {
    QPointer<QMessageBox> first = ui::OwnFilePrompt::open(QStringLiteral("one"));
    QPointer<QMessageBox> second = ui::OwnFilePrompt::open(QStringLiteral("two"));
    EXPECT_EQ(shownTopLevels<QMessageBox>(), 2);
    // Only the first box is answered. The flush that follows covers all objects, so the second box
    // surviving it shows that the two do not depend on each other.
    first->button(QMessageBox::Ok)->click();
    deleteClosedWindows();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    second->close();
    deleteClosedWindows();
    EXPECT_TRUE(second.isNull());
}

// ---- Download progress window ----

class ProgressWindowTest : public ::testing::Test {
protected:
    // The prompts are a pointer shared by the whole program. With the fake installed, the question
    // asked by Cancel is recorded and answered at once instead of opening a box that would block
    // the test.
    void SetUp() override { core::setPrompts(&prompts); }
    // Closes progress windows that a test left open, so that shownTopLevel() in the next test
    // cannot find them. The prompts are reset last: the fake stays in place while windows close,
    // and the pointer is cleared before the fixture and its prompts member are destroyed.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ui::DownloadProgressFrame*>(w)) w->close();
        deleteClosedWindows();
        QApplication::processEvents();
        core::setPrompts(nullptr);
    }

    // Shows the record as the download flow does while the main window is hidden.
    ui::DownloadProgressFrame* shown(TransferRecord& song) {
        // The thread is joined before events are processed, so showDownload() must hand the record
        // over and return without waiting for the GUI. The window appears while
        // processEventsUntil() runs.
        std::thread([&] { ui::qtDownloadWindows().showDownload(song); }).join();
        EXPECT_TRUE(test::processEventsUntil([] { return shownTopLevel<ui::DownloadProgressFrame>() != nullptr; }));
        return shownTopLevel<ui::DownloadProgressFrame>();
    }
    // The name must be that of an existing label in the frame, as the result of the search is
    // dereferenced at once.
    static QString field(ui::DownloadProgressFrame* frame, const char* name) {
        return frame->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    static QPushButton* button(ui::DownloadProgressFrame* frame) {
        return frame->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    }
    // Raises the events on a transfer thread and processes events until `done` holds.
    static bool after(const std::function<void()>& events, const std::function<bool()>& done) {
        // The join comes first, so every event has been raised before this thread handles any
        // queued work, and done is judged on their combined effect.
        std::thread(events).join();
        return test::processEventsUntil(done);
    }

    test::FakePrompts prompts;
};

TEST_F(ProgressWindowTest, FollowsADirectDownloadToItsEnd) {
    // held is the test's own reference and keeps the record alive after the view has released its
    // one; song is a plain pointer for raising events.
    SongRef held = ticketRecord(transfer::KindDirect, "3500000");
    TransferRecord* song = held.get();
    QPointer<ui::DownloadProgressFrame> frame = shown(*song);
    ASSERT_FALSE(frame.isNull());

    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Downloading"));
    // The form's size is the default; it opens in the middle of the screen and can be widened.
    EXPECT_EQ(frame->size(), frame->view().size().expandedTo(frame->minimumSizeHint()));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // manhattanLength() adds the horizontal and vertical distance, so the centres may be 4 pixels
    // apart in all, which leaves room for rounding.
    EXPECT_LE((frame->frameGeometry().center() - screen.center()).manhattanLength(), 4) << "not at the corner";
    EXPECT_NE(frame->minimumSize(), frame->maximumSize()) << "resizable";
    EXPECT_FALSE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(field(frame, "fileLabel"), QStringLiteral("File:"));
    EXPECT_EQ(field(frame, "statusLabel"), QStringLiteral("Status:"));
    EXPECT_EQ(field(frame, "timeLeftLabel"), QStringLiteral("Estimated time left:"));
    EXPECT_EQ(field(frame, "fileField"), QStringLiteral("song.mp3"));
    EXPECT_EQ(field(frame, "statusField"), QStringLiteral("3.5 MB to download"));
    EXPECT_EQ(field(frame, "timeLeftField"), QStringLiteral("Waiting to connect"));
    EXPECT_EQ(field(frame, "percentField"), QStringLiteral("0%"));
    EXPECT_EQ(button(frame)->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(frame->view().countdownRunning()) << "a direct download has no countdown";
    EXPECT_EQ(song->refCount(), 2) << "test and view";

    // Labels in one column keep their whole texts, values right of them; a long progress text
    // stays whole when the window is widened for it, at 1x or 2x.
    const int valueX = frame->findChild<QWidget*>(QStringLiteral("fileField"))->x();
    for (const char* name : {"fileLabel", "statusLabel", "timeLeftLabel"}) {
        auto* label = frame->findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_GE(label->width(), label->sizeHint().width()) << name;
        EXPECT_LT(label->geometry().right(), valueX) << name;
    }
    auto* status = frame->findChild<QLabel*>(QStringLiteral("statusField"));
    // Written straight into the label, so the layout can be tested with a long text without
    // raising any transfer event.
    status->setText(QStringLiteral("2093297K of 2097152K (at 23319K/sec)"));
    // The width is that of the text, plus the column where the values start, plus 40 pixels for
    // the space on the right. The height of 0 never wins in expandedTo(), so the minimum height is
    // kept.
    frame->resize(frame->minimumSizeHint().expandedTo(QSize(status->sizeHint().width() + valueX + 40, 0)));
    QApplication::processEvents();
    EXPECT_GE(status->width(), status->sizeHint().width()) << "the progress text is not cut";
    for (QWidget* w : frame->findChildren<QWidget*>()) {
        // A child's position is relative to its direct parent, so it is mapped to the frame before
        // being compared with the frame's rectangle.
        const QRect at(w->mapTo(frame.data(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(frame->rect().contains(at)) << w->objectName().toStdString();
    }
    EXPECT_GE(button(frame)->width(), button(frame)->fontMetrics().horizontalAdvance(button(frame)->text()));

    auto* bar = frame->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);

    ASSERT_TRUE(after([&] { song->transferStarted(); },
                      [&] { return field(frame, "timeLeftField") == QStringLiteral("Waiting for connection"); }));
    // This status text is not shown as it stands: the field must read "Queued" for it.
    ASSERT_TRUE(after([&] { song->statusText("Download Limit"); },
                      [&] { return field(frame, "timeLeftField") == QStringLiteral("Queued"); }));
    // The events are raised in order and the time left comes last, so once its text is visible the
    // earlier ones have been handled too and can be checked without further waiting.
    ASSERT_TRUE(after(
        [&] {
            song->peerNameText("erin");
            song->rateText("50.00");
            song->fileNameText("song.mp3");
            song->percentText("45");
            song->progressText("100K of 3418K (at 50K/sec)");
            song->timeLeftText("1 min 7 sec");
        },
        [&] { return field(frame, "timeLeftField") == QStringLiteral("1 min 7 sec"); }));
    // The text "45" is used in three places: as a number in the bar, with a percent sign in the
    // field, and together with the file name in the window title.
    EXPECT_EQ(bar->value(), 45);
    EXPECT_EQ(field(frame, "percentField"), QStringLiteral("45%"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("45% of song.mp3 completed"));
    EXPECT_EQ(field(frame, "statusField"), QStringLiteral("100K of 3418K (at 50K/sec)"));
    EXPECT_TRUE(test::saveSnapshot(*frame, QStringLiteral("DownloadProgressFrame")));

    // Processing events may already have deleted the window when the condition is evaluated, so
    // the null check has to come before isVisible().
    ASSERT_TRUE(after([&] { song->completed("Completed download from erin"); },
                      [&] { return frame.isNull() || !frame->isVisible(); }));
    deleteClosedWindows();
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(song->refCount(), 1) << "the view gave its record back";
}

TEST_F(ProgressWindowTest, StatusShowsTheSizeInMegabytes) {
    struct Case {
        const char* size;
        const char* status;
    } cases[] = {{"3500000", "3.5 MB to download"}, {"999999", "1.0 MB to download"}, {"0", "0.0 MB to download"}};
    // 3500000 bytes must read 3.5 MB, so a megabyte is 1,000,000 bytes here and not 1,048,576. One
    // decimal is kept with rounding, which turns 999999 into 1.0.
    for (const Case& c : cases) {
        SongRef song(ticketRecord(transfer::KindDirect, c.size));
        QPointer<ui::DownloadProgressFrame> frame = ui::DownloadProgressWindow::open(transfer::TransferRef(*song));
        EXPECT_EQ(field(frame, "statusField"), QString::fromLatin1(c.status));
        frame->close();
        deleteClosedWindows();
    }
}

TEST_F(ProgressWindowTest, ARelayedDownloadCountsDownUntilThePeerDoesNotRespond) {
    SongRef song(ticketRecord(transfer::KindRelayed, "4096"));
    QPointer<ui::DownloadProgressFrame> frame = ui::DownloadProgressWindow::open(transfer::TransferRef(*song));
    ui::CurrentDownloadView& view = frame->view();
    EXPECT_TRUE(view.countdownRunning());
    EXPECT_TRUE(view.countdownTimer().isActive());
    EXPECT_EQ(view.countdownTimer().interval(), 1500);
    // This stops only the timer. countdownRunning() is separate from it and stays true, as the
    // check after the loop relies on.
    view.countdownTimer().stop();  // ticks driven here

    // The first tick shows 60 and the sixtieth shows 1. At 1500 ms a tick the number counts ticks
    // rather than real seconds: the 61st, which gives up, would come after 91.5 seconds.
    for (int left = 60; left >= 1; --left) {
        view.onCountdownTick();
        ASSERT_EQ(field(frame, "timeLeftField"), QStringLiteral("Download should start in %1 secs or less").arg(left));
    }
    EXPECT_TRUE(view.countdownRunning());
    view.onCountdownTick();  // the 61st
    EXPECT_FALSE(view.countdownRunning());
    EXPECT_EQ(field(frame, "timeLeftField"), QStringLiteral("the other user isn't responding"));
}

TEST_F(ProgressWindowTest, ARelayedDownloadThatStartsLosesItsCountdown) {
    SongRef held = ticketRecord(transfer::KindRelayed, "4096");
    TransferRecord* song = held.get();
    QPointer<ui::DownloadProgressFrame> frame = shown(*song);
    ui::CurrentDownloadView& view = frame->view();
    view.countdownTimer().stop();
    // Two ticks bring the text to 59, since the first one shows 60.
    view.onCountdownTick();
    view.onCountdownTick();
    ASSERT_EQ(field(frame, "timeLeftField"), QStringLiteral("Download should start in 59 secs or less"));
    // A status text is written while the countdown goes on.
    ASSERT_TRUE(after([&] { song->statusText("Queued"); },
                      [&] { return field(frame, "timeLeftField") == QStringLiteral("Queued"); }));
    EXPECT_TRUE(view.countdownRunning());
    // Progress means that data is arriving, so it ends the countdown, which the status text above
    // did not.
    ASSERT_TRUE(after([&] { song->progressText("1K of 4K (at 1K/sec)"); }, [&] { return !view.countdownRunning(); }));
    EXPECT_EQ(field(frame, "timeLeftField"), QString()) << "the countdown text goes with it";
    EXPECT_EQ(field(frame, "statusField"), QStringLiteral("1K of 4K (at 1K/sec)"));
    // Cancels the record directly, without the question the window's button would ask, so the
    // transfer is not left active at the end of the test.
    song->cancel();
}

// events ends the transfer by a failure, not by completion or cancelling, and timeLeft is the text
// the window must then show.
struct EndingCase {
    const char* name;
    std::function<void(TransferRecord&)> events;
    const char* timeLeft;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// Adds a parameter to the fixture above. WithParamInterface is used because TestWithParam would
// bring in ::testing::Test a second time.
class ProgressWindowEndingTest : public ProgressWindowTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ProgressWindowEndingTest, AnUnsuccessfulEndLeavesTheWindowToBeClosed) {
    SongRef held = ticketRecord(transfer::KindDirect, "4096");
    TransferRecord* song = held.get();
    QPointer<ui::DownloadProgressFrame> frame = shown(*song);
    // The button's change from Cancel to Close is the sign that the end has arrived. Unlike after
    // a completed download, the window stays open with the reason in its time field.
    ASSERT_TRUE(after([&] { GetParam().events(*song); },
                      [&] { return button(frame)->text() == QStringLiteral("Close"); }));
    EXPECT_EQ(field(frame, "timeLeftField"), QString::fromLatin1(GetParam().timeLeft));
    // With the transfer over there is nothing left to confirm, so the click below closes the
    // window without reaching the prompts.
    EXPECT_FALSE(frame->view().confirmCancel());
    button(frame)->click();
    EXPECT_TRUE(prompts.asked().empty()) << "Close asks nothing";
    EXPECT_TRUE(frame.isNull() || !frame->isVisible());
    deleteClosedWindows();
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(song->refCount(), 1);
}

// A failed connection and a failed handshake share one text. An interruption shows its own message
// unchanged, and a file error puts "File not found - " in front of the path.
INSTANTIATE_TEST_SUITE_P(
    Ends, ProgressWindowEndingTest,
    ::testing::Values(
        EndingCase{"ConnectFailed", [](TransferRecord& s) { s.connectFailed(); }, "Unable to connect"},
        EndingCase{"HandshakeFailed", [](TransferRecord& s) { s.handshakeFailed(); }, "Unable to connect"},
        EndingCase{"Interrupted", [](TransferRecord& s) { s.interrupted("Lost connection while downloading from erin"); },
                   "Lost connection while downloading from erin"},
        EndingCase{"FileError", [](TransferRecord& s) { s.fileError("/home/u/Downloads/song.mp3"); },
                   "File not found - /home/u/Downloads/song.mp3"}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST_F(ProgressWindowTest, ARecordThatEndedBeforeItWasShownOffersClose) {
    SongRef held = ticketRecord(transfer::KindDirect, "4096");
    TransferRecord* song = held.get();
    // Raised before any window exists to hear it, so the window has to learn from the record
    // itself that the transfer is over.
    song->connectFailed();
    QPointer<ui::DownloadProgressFrame> frame = shown(*song);
    // The window never heard how it ended: nothing to say but Close.
    ASSERT_TRUE(test::processEventsUntil([&] { return button(frame)->text() == QStringLiteral("Close"); }));
    // The text from the start is still there, because no event came to replace it.
    EXPECT_EQ(field(frame, "timeLeftField"), QStringLiteral("Waiting to connect"));
    button(frame)->click();
    EXPECT_TRUE(prompts.asked().empty());
    deleteClosedWindows();
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(song->refCount(), 1);
}

TEST_F(ProgressWindowTest, CancelAsksAndTheCancelledEventClosesTheWindow) {
    SongRef held = ticketRecord(transfer::KindDirect, "4096");
    TransferRecord* song = held.get();
    QPointer<ui::DownloadProgressFrame> frame = shown(*song);
    prompts.setAnswers({core::MsgAnswer::No});
    button(frame)->click();
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].text, "Are you sure you want to cancel the download ?");
    EXPECT_EQ(prompts.asked()[0].buttons, core::MsgButtons::YesNo);
    EXPECT_TRUE(song->isActive());
    EXPECT_TRUE(frame->isVisible());

    prompts.setAnswers({core::MsgAnswer::Yes});
    button(frame)->click();
    // Checked before any events are processed: the record is cancelled within the click itself,
    // while the window is given until the wait below to close.
    EXPECT_FALSE(song->isActive());
    ASSERT_TRUE(test::processEventsUntil([&] { return frame.isNull() || !frame->isVisible(); }));
    deleteClosedWindows();
    EXPECT_TRUE(frame.isNull());
}

// Answers Yes after the transfer has ended during the question, as it can while a real
// message box runs its own event loop.
class EndingWhileAsked : public core::Prompts {
public:
    // Keeps a plain reference, so the record has to outlive this object.
    explicit EndingWhileAsked(TransferRecord& song) : song_(song) {}
    core::MsgAnswer messageBox(const std::string&, core::MsgIcon, core::MsgButtons) override {
        // Joined, so the completion has been raised in full before events are processed. All of
        // this happens inside the click on Cancel, which is still waiting for its answer.
        std::thread([this] { song_.completed("Completed download from erin"); }).join();
        test::processEventsUntil([] { return shownTopLevel<ui::DownloadProgressFrame>() == nullptr; });
        // Goes as far as deleting the window, so the click handler carries on after the question
        // with its own window gone.
        deleteClosedWindows();
        return core::MsgAnswer::Yes;
    }
    bool askScanYesNo() override { return false; }

private:
    TransferRecord& song_;
};

TEST_F(ProgressWindowTest, ATransferThatEndsWhileCancelIsAskedIsNotCancelled) {
    SongRef held = ticketRecord(transfer::KindDirect, "4096");
    TransferRecord* song = held.get();
    test::RecordingObserver events;
    // Added before the window opens, so that a cancel arriving after the completion would be
    // recorded as "cancelled".
    song->addObserver(&events);
    QPointer<ui::DownloadProgressFrame> frame = shown(*song);
    EndingWhileAsked asking(*song);
    core::setPrompts(&asking);
    button(frame)->click();
    // No flush is needed before this check, since the window was already deleted while the
    // question was being asked.
    EXPECT_TRUE(frame.isNull());
    EXPECT_FALSE(events.has("cancelled"));
    EXPECT_EQ(song->refCount(), 1);
}

using NoActions = test::NoMenuActions;

TEST_F(ProgressWindowTest, AVisibleMainWindowComesToTheFrontInstead) {
    // Declared before the window that is built with it, so it is destroyed after the window.
    NoActions actions;
    ui::MainWindow window(/*trayAvailable=*/false, actions);
    window.show();
    // A minimised window still counts as visible, so the download must restore it and not open a
    // progress window of its own.
    window.showMinimized();
    QApplication::processEvents();
    SongRef song(ticketRecord(transfer::KindDirect, "4096"));
    ui::qtDownloadWindows().showDownload(*song);
    ASSERT_TRUE(test::processEventsUntil([&] { return !window.isMinimized(); }));
    EXPECT_TRUE(window.isVisible());
    // Checked once the main window has been restored, when the request has already had its effect.
    EXPECT_EQ(shownTopLevel<ui::DownloadProgressFrame>(), nullptr);

    // Hiding, unlike minimising, makes the window invisible, and the same call must now open a
    // progress window.
    window.hide();
    ui::qtDownloadWindows().showDownload(*song);
    EXPECT_TRUE(test::processEventsUntil([] { return shownTopLevel<ui::DownloadProgressFrame>() != nullptr; }));
}

}  // namespace
}  // namespace tdv
