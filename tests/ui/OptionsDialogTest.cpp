// The options dialog's controls: layout, what each loads from and saves to, the live
// edits that Cancel undoes, the lists, the pickers and the limits of what can be saved.
#include "OptionsTestEnv.h"

#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

namespace tdv {
namespace {

using test::checked;
using test::child;
using test::choice;
using test::choose;
using test::click;
using test::editText;
using test::OptionsTestBase;
using test::type;

// Converts a rectangle in dialog units to pixels, at 1.5 pixels per unit across and 1.625 down.
// Each of the four numbers is rounded by itself: (214, 4, 180, 66) gives x 321, y 6.5 rounded to
// 7, width 270 and height 107.25 rounded to 107.
QRect fromDialogUnits(int x, int y, int w, int h) {
    // Adding 0.5 and truncating rounds halves up, which holds for values from zero up. The cast
    // truncates toward zero, so a negative coordinate would round the wrong way.
    auto px = [](double v) { return static_cast<int>(v + 0.5); };
    return QRect(px(x * 1.5), px(y * 1.625), px(w * 1.5), px(h * 1.625));
}

// Finds the caption by the widget's kind, because Qt keeps it under different accessors.
// QAbstractButton covers push buttons, check boxes and radio buttons alike. Line edits and combo
// boxes fall through to a null string, so the table below gives them no text to compare.
QString textOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
}

class OptionsDialogTest : public OptionsTestBase {
protected:
    // Gives each test the default saved settings. A test that needs other values calls loadStore
    // again before it opens the dialog, since the controls are filled from the settings on
    // opening.
    void SetUp() override {
        OptionsTestBase::SetUp();
        loadStore(savedSettings());
    }
};

// On a 1366x768 screen at 1x the whole form shows; at 2x (683x384 in the form's units) the
// dialog stays on the screen and its form scrolls, every control whole.
TEST_F(OptionsDialogTest, FitsTheScreenAndCutsNoControl) {
    auto dialog = openDialog();
    QApplication::processEvents();
    // Dividing by the pixel ratio turns screen pixels into the units that widget sizes use, so the
    // size hints below can be compared with it directly.
    const QSize screen = QSize(1366, 768) / dialog->devicePixelRatioF();
    EXPECT_LE(dialog->minimumSizeHint().width(), screen.width());
    EXPECT_LE(dialog->minimumSizeHint().height(), screen.height());
    // Shrinks the dialog to what fits, keeping 16 units of width and 48 of height free. boundedTo
    // takes the smaller of each dimension, so a dialog that is already small enough keeps its
    // size. At 1x the bound is 1350x720, at 2x 667x336.
    dialog->resize(dialog->size().boundedTo(screen - QSize(16, 48)));
    QApplication::processEvents();
    auto* form = child<QWidget>(*dialog, "formContent");
    // The scroll area must leave the form at least its minimum size and scroll over it. A form
    // squeezed down to the viewport would be smaller than its hint and have its controls cut.
    EXPECT_GE(form->width(), form->minimumSizeHint().width());
    EXPECT_GE(form->height(), form->minimumSizeHint().height());
    for (auto* w : form->findChildren<QWidget*>()) {
        // Leaves the visible group boxes for the width check; the loop passes over the other
        // descendants of the form.
        if (!w->isVisible() || qobject_cast<QGroupBox*>(w) == nullptr) continue;
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
    }
    // Scroll bars are acceptable from a ratio of 1.5 up, where the same screen offers about
    // 911x512 units or fewer.
    if (dialog->devicePixelRatioF() < 1.5) {
        // Nothing to scroll at 1x: every control in view.
        auto* scroll = child<QScrollArea>(*dialog, "formScroll");
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible())
            << scroll->viewport()->height() << " for " << form->minimumSizeHint().height() << " in "
            << dialog->height();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    }
}

TEST_F(OptionsDialogTest, EveryControlWithItsTextRoleAndPlace) {
    auto dialog = openDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tolvane Dovrel - Options"));
    // The form's size is the default, grown where the desktop's font needs more; it lays itself out.
    if (dialog->devicePixelRatioF() < 1.5) {
        // The smallest height allowed is 250 dialog units, 406.25 rounded to 406 pixels. A taller
        // dialog passes, as the layout may need more room for the desktop's font.
        EXPECT_GE(dialog->height(), fromDialogUnits(0, 0, 401, 250).height());
    }
    ASSERT_NE(dialog->layout(), nullptr);
    // The positions and widths below are those the layout assigns, so the dialog has to be shown
    // and its pending events handled before anything is measured.
    dialog->show();
    QApplication::processEvents();

    struct Control {
        const char* name;
        // Compared with the exact class name from the meta object, so replacing a control with a
        // subclass that declares Q_OBJECT fails the row.
        const char* type;
        const char* text;  // nullptr: none
        // Already in pixels, as fromDialogUnits has converted it. The check below takes its x to
        // decide which column the control belongs to.
        QRect geometry;
    };
    // Texts are compared character for character, including the space at the end of the first
    // group's title and the one before the colon in the connection label. A changed caption in the
    // dialog needs the same change here.
    const Control controls[] = {
        {"downloadGroup", "QGroupBox", "I want to store downloaded files in this folder ", fromDialogUnits(7, 4, 200, 60)},
        {"askRadio", "QRadioButton", "Ask me when I download", fromDialogUnits(14, 16, 150, 10)},
        {"alwaysSaveRadio", "QRadioButton", "Always save in this folder:", fromDialogUnits(14, 28, 150, 10)},
        {"downloadFolderEdit", "QLineEdit", nullptr, fromDialogUnits(14, 42, 130, 13)},
        {"changeDownloadFolderButton", "QPushButton", "Change...", fromDialogUnits(150, 41, 50, 14)},
        {"shareMediaGroup", "QGroupBox", "Share Media Files", fromDialogUnits(7, 68, 200, 98)},
        {"mediaTypesLabel", "QLabel", "MP3s and these types:", fromDialogUnits(14, 80, 90, 8)},
        {"mp3sCheck", "QCheckBox", "MP3s", fromDialogUnits(106, 79, 40, 10)},
        {"videoCheck", "QCheckBox", "Video", fromDialogUnits(14, 92, 40, 10)},
        {"picturesCheck", "QCheckBox", "Pictures", fromDialogUnits(58, 92, 46, 10)},
        {"otherMediaCheck", "QCheckBox", "Other media", fromDialogUnits(108, 92, 68, 10)},
        {"mediaFoldersLabel", "QLabel", "From these folders:", fromDialogUnits(14, 108, 90, 8)},
        {"shareAllRadio", "QRadioButton", "All folders that contain media files", fromDialogUnits(14, 120, 150, 10)},
        {"shareListedRadio", "QRadioButton", "From these folders only:", fromDialogUnits(14, 132, 150, 10)},
        {"sharedFoldersEdit", "QLineEdit", nullptr, fromDialogUnits(14, 146, 130, 13)},
        {"addSharedFolderButton", "QPushButton", "Add...", fromDialogUnits(150, 145, 50, 14)},
        {"shareAllGroup", "QGroupBox", "Share All Files", fromDialogUnits(7, 170, 200, 73)},
        {"allFilesFoldersLabel", "QLabel", "From these folders:", fromDialogUnits(14, 182, 90, 8)},
        {"allFilesFoldersEdit", "QLineEdit", nullptr, fromDialogUnits(14, 193, 130, 13)},
        {"addAllFilesFolderButton", "QPushButton", "Add...", fromDialogUnits(150, 192, 50, 14)},
        {"excludedTypesLabel", "QLabel", "Except for these types:", fromDialogUnits(14, 211, 90, 8)},
        {"excludedTypesEdit", "QLineEdit", nullptr, fromDialogUnits(14, 222, 130, 13)},
        {"addExcludedTypeButton", "QPushButton", "Add...", fromDialogUnits(150, 221, 50, 14)},
        {"networkGroup", "QGroupBox", "Network Settings", fromDialogUnits(214, 4, 180, 66)},
        {"connectionLabel", "QLabel", "Internet Connection :", fromDialogUnits(221, 18, 84, 8)},
        {"connectionCombo", "QComboBox", nullptr, fromDialogUnits(306, 16, 80, 13)},
        {"limitLabel", "QLabel", "Download and Upload Limit of", fromDialogUnits(221, 36, 140, 8)},
        {"limitCombo", "QComboBox", nullptr, fromDialogUnits(221, 47, 32, 13)},
        {"limitSuffixLabel", "QLabel", "files at a time", fromDialogUnits(257, 49, 60, 8)},
        {"memberGroup", "QGroupBox", "I am a registered user of Tolvane", fromDialogUnits(214, 74, 180, 50)},
        {"memberIdLabel", "QLabel", "My TolvID is:", fromDialogUnits(221, 88, 64, 8)},
        {"memberIdEdit", "QLineEdit", nullptr, fromDialogUnits(288, 86, 98, 13)},
        {"passwordLabel", "QLabel", "My Password is:", fromDialogUnits(221, 106, 64, 8)},
        {"passwordEdit", "QLineEdit", nullptr, fromDialogUnits(288, 104, 98, 13)},
        {"chatAcceptCheck", "QCheckBox", "Let other users send chat requests to me", fromDialogUnits(214, 132, 180, 10)},
        {"autoConnectCheck", "QCheckBox", "Auto-connect on startup", fromDialogUnits(214, 146, 180, 10)},
        {"refreshLibraryButton", "QPushButton", "Refresh Library", fromDialogUnits(214, 166, 70, 14)},
        {"okButton", "QPushButton", "OK", fromDialogUnits(288, 229, 50, 14)},
        {"cancelButton", "QPushButton", "Cancel", fromDialogUnits(344, 229, 50, 14)},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = child<QWidget>(*dialog, c.name);
        // A missing control ends the whole test here, before the pointer is used; the checks that
        // follow would otherwise dereference null.
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.type);
        // The form's two columns stay: what it placed right of the left column is right of it.
        QWidget* form = child<QWidget>(*dialog, "formContent");
        // A widget's own position is relative to its parent, and parents can differ from control
        // to control. Mapping the top left corner to the form puts all of them in one coordinate
        // system, so that columns and bounds can be compared.
        const QRect at(w->mapTo(form, QPoint(0, 0)), w->size());
        // The right column starts at 214 units, which is 321 pixels. connectionLabel at 221 units
        // becomes 332 and is checked, while addSharedFolderButton at 150 units becomes 225 and is
        // left alone. The comparison is with the real right edge of downloadGroup, not with 321,
        // so the columns may shift when the font widens them.
        if (c.geometry.x() >= fromDialogUnits(214, 0, 0, 0).x()) {
            EXPECT_GT(at.x(), child<QWidget>(*dialog, "downloadGroup")->geometry().right());
        }
        if (c.text) {
            EXPECT_EQ(textOf(w), QString::fromLatin1(c.text));
        }
        // Every control lies inside the dialog, and no text is cut.
        EXPECT_TRUE(form->rect().contains(at)) << at.x() << "," << at.y();
        // For these kinds the size hint has room for the whole text, with the indicator where
        // there is one, so a width below it would mean clipped text.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            EXPECT_LE(w->sizeHint().width(), w->width());
        }
        // The title is measured with the box's own font and must be strictly narrower than the
        // box, since the frame takes some of the width too.
        if (auto* g = qobject_cast<QGroupBox*>(w)) {
            EXPECT_LT(g->fontMetrics().horizontalAdvance(g->title()), g->width());
        }
    }

    // The MP3s box is there for its setting only.
    QWidget* mp3s = child<QWidget>(*dialog, "mp3sCheck");
    // Being hidden and disabled, the box cannot be operated by a user. That is why its case in the
    // table further down calls setChecked instead of clicking it, and still expects OK to save the
    // value.
    EXPECT_FALSE(mp3s->isVisible());
    EXPECT_FALSE(mp3s->isEnabled());
    EXPECT_EQ(child<QLineEdit>(*dialog, "passwordEdit")->echoMode(), QLineEdit::Password);

    // Returns a combo box's entries in order and checks on the way that no free text can be
    // entered, so that the choice comes from the list.
    auto items = [&](const char* name) {
        QStringList out;
        auto* combo = child<QComboBox>(*dialog, name);
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        EXPECT_FALSE(combo->isEditable()) << name;
        return out;
    };
    // The order matters as well as the texts, because cases below select by index: 6 must be T1
    // here, and 9 must be 10 in the limit list.
    EXPECT_EQ(items("connectionCombo"), (QStringList{"Dunno", "28k", "56k", "ISDN", "DSL", "Cable", "T1", "T3"}));
    EXPECT_EQ(items("limitCombo"), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));

    // Checks both directions at once: okButton must be the default button, and every other push
    // button in the dialog must not be.
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        EXPECT_EQ(b->isDefault(), b->objectName() == QStringLiteral("okButton")) << b->objectName().toStdString();

    // Each pair of radio buttons is a choice of its own.
    auto* ask = child<QRadioButton>(*dialog, "askRadio");
    auto* shareAll = child<QRadioButton>(*dialog, "shareAllRadio");
    // A radio button that was put in no QButtonGroup has a null group. Without these two checks a
    // pair with no group at all could pass its equality check below, as null equals null.
    ASSERT_NE(ask->group(), nullptr);
    ASSERT_NE(shareAll->group(), nullptr);
    EXPECT_NE(ask->group(), shareAll->group());
    EXPECT_EQ(ask->group(), child<QRadioButton>(*dialog, "alwaysSaveRadio")->group());
    EXPECT_EQ(shareAll->group(), child<QRadioButton>(*dialog, "shareListedRadio")->group());

    // Tab order: the order of the controls in the table above.
    const QStringList tabOrder = {"askRadio", "alwaysSaveRadio", "downloadFolderEdit", "changeDownloadFolderButton",
                                  "mp3sCheck", "videoCheck", "picturesCheck", "otherMediaCheck", "shareAllRadio",
                                  "shareListedRadio", "sharedFoldersEdit", "addSharedFolderButton",
                                  "allFilesFoldersEdit", "addAllFilesFolderButton", "excludedTypesEdit",
                                  "addExcludedTypeButton", "connectionCombo", "limitCombo", "memberIdEdit",
                                  "passwordEdit", "chatAcceptCheck", "autoConnectCheck", "refreshLibraryButton",
                                  "okButton", "cancelButton"};
    QStringList chain;
    QWidget* w = child<QWidget>(*dialog, "askRadio");
    // The focus chain is a ring that also holds widgets with no place in the list, such as
    // containers, so names not listed are skipped and repeats ignored. It holds hidden and
    // disabled widgets too, which is why mp3sCheck is expected. The walk stops when all names are
    // found; the limit of 200 steps ends it if one is missing, and the comparison then fails.
    for (int i = 0; i < 200 && chain.size() < tabOrder.size(); ++i, w = w->nextInFocusChain())
        if (tabOrder.contains(w->objectName()) && !chain.contains(w->objectName())) chain << w->objectName();
    EXPECT_EQ(chain, tabOrder);

    QApplication::processEvents();
    EXPECT_TRUE(test::saveSnapshot(*dialog, QStringLiteral("OptionsDialog")));
}

// One control: the stored values it is loaded from, what the user does to it, and what
// the registry holds after OK.
struct ControlCase {
    // Also used as the test's name, so it must be unique in the table and made of letters and
    // digits, as googletest requires of parameter names.
    const char* name;
    // Values that replace the defaults of savedSettings for this case; settings not named here
    // keep their default.
    std::map<std::string, std::string> before;
    std::function<void(ui::OptionsDialog&)> loaded;  // expectations on the opened dialog
    // May do nothing. Such a case shows what OK makes of a loaded value that the user left alone.
    std::function<void(ui::OptionsDialog&)> change;
    // Names just the settings to check. A change to any other setting goes unnoticed by the case.
    std::map<std::string, std::string> after;
};
// googletest finds this overload through the argument's type and uses it in failure messages.
// Without it the struct would be printed as raw bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

// Derives from the base fixture and not from OptionsDialogTest, because each case loads the store
// itself with its own values.
class OptionsControlTest : public OptionsTestBase, public ::testing::WithParamInterface<ControlCase> {};

// Runs one case through the full round trip: fill the store, open the dialog, check what the
// controls show, act as the user, press OK and read the store again. The store must be filled
// before the dialog opens, or the controls would show other values.
TEST_P(OptionsControlTest, LoadsFromItsSettingAndOkSavesIt) {
    const ControlCase& c = GetParam();
    loadStore(savedSettings(c.before));
    auto dialog = openDialog();
    c.loaded(*dialog);
    c.change(*dialog);
    click(*dialog, "okButton");
    EXPECT_FALSE(dialog->isVisible());
    const auto now = stored();
    // at() throws for a setting that is absent from the store, which fails the case just as a
    // wrong value does.
    for (const auto& [name, value] : c.after) EXPECT_EQ(now.at(name), value) << name;
}

// A folder that exists, so that the derivation keeps it as the download folder; under
// one folder for the whole run, removed at its end.
std::string makeFolder(const std::string& name) {
    // Created on the first call and destroyed when the program ends, so the folders outlive every
    // case that refers to them.
    static test::TempDir folders;
    const std::string path = folders.file(name);
    // Does nothing when the folder exists already, so repeated calls with one name give the same
    // path. The download folder case relies on this: it calls again for the path it expects
    // instead of keeping it.
    std::filesystem::create_directories(path);
    return path;
}

// Some cases change nothing before OK. ConnType "T" is matched by its beginning, and T1 precedes
// T3 in the list, so T1 is saved. "Fibre" matches nothing: the combo has index -1 and the first
// entry, Dunno, is saved. Likewise SimulX 0 is outside the list and is saved as 1. SimulX 10
// guards against a match by beginning that would stop at 1.
INSTANTIATE_TEST_SUITE_P(
    Controls, OptionsControlTest,
    ::testing::Values(
        ControlCase{"AskMeWhenIDownload", {{"AlwaysAsk", "0"}},
                    [](ui::OptionsDialog& d) {
                        EXPECT_FALSE(checked(d, "askRadio"));
                        EXPECT_TRUE(checked(d, "alwaysSaveRadio"));
                        // The folder edit and its button are usable while alwaysSaveRadio is
                        // chosen. The state must be right as soon as the dialog opens, not just
                        // after a click.
                        EXPECT_TRUE(test::child<QWidget>(d, "downloadFolderEdit")->isEnabled());
                        EXPECT_TRUE(test::child<QWidget>(d, "changeDownloadFolderButton")->isEnabled());
                    },
                    [](ui::OptionsDialog& d) {
                        test::click(d, "askRadio");
                        // Clicking one radio button of the pair must release the other and disable
                        // the folder controls at once, before OK.
                        EXPECT_FALSE(checked(d, "alwaysSaveRadio"));
                        EXPECT_FALSE(test::child<QWidget>(d, "downloadFolderEdit")->isEnabled());
                        EXPECT_FALSE(test::child<QWidget>(d, "changeDownloadFolderButton")->isEnabled());
                    },
                    {{"AlwaysAsk", "1"}}},
        ControlCase{"AlwaysSaveInThisFolder", {{"AlwaysAsk", "1"}},
                    [](ui::OptionsDialog& d) {
                        EXPECT_TRUE(checked(d, "askRadio"));
                        EXPECT_FALSE(test::child<QWidget>(d, "downloadFolderEdit")->isEnabled());
                    },
                    [](ui::OptionsDialog& d) { test::click(d, "alwaysSaveRadio"); },
                    {{"AlwaysAsk", "0"}}},
        ControlCase{"AllFoldersThatContainMedia", {{"ShareAll", "0"}},
                    [](ui::OptionsDialog& d) {
                        EXPECT_TRUE(checked(d, "shareListedRadio"));
                        EXPECT_FALSE(checked(d, "shareAllRadio"));
                        EXPECT_TRUE(test::child<QWidget>(d, "sharedFoldersEdit")->isEnabled());
                        EXPECT_TRUE(test::child<QWidget>(d, "addSharedFolderButton")->isEnabled());
                    },
                    [](ui::OptionsDialog& d) {
                        // The default settings list shared folders, yet this case expects UloadDir
                        // to be saved empty: sharing all folders drops the list when OK is
                        // pressed.
                        test::click(d, "shareAllRadio");
                        EXPECT_FALSE(test::child<QWidget>(d, "sharedFoldersEdit")->isEnabled());
                        EXPECT_FALSE(test::child<QWidget>(d, "addSharedFolderButton")->isEnabled());
                    },
                    {{"ShareAll", "1"}, {"UloadDir", ""}}},
        ControlCase{"FromTheseFoldersOnly", {{"ShareAll", "1"}, {"UloadDir", ""}},
                    [](ui::OptionsDialog& d) {
                        EXPECT_TRUE(checked(d, "shareAllRadio"));
                        EXPECT_FALSE(test::child<QWidget>(d, "sharedFoldersEdit")->isEnabled());
                    },
                    [](ui::OptionsDialog& d) {
                        // The folder edit is disabled while all folders are shared, so the radio
                        // button is clicked first to enable it and the text is typed afterwards.
                        test::click(d, "shareListedRadio");
                        test::type(d, "sharedFoldersEdit", "/music");
                    },
                    {{"ShareAll", "0"}, {"UloadDir", "/music"}}},
        ControlCase{"MP3s", {{"MP3s", "0"}}, [](ui::OptionsDialog& d) { EXPECT_FALSE(checked(d, "mp3sCheck")); },
                    [](ui::OptionsDialog& d) { test::child<QCheckBox>(d, "mp3sCheck")->setChecked(true); }, {{"MP3s", "1"}}},
        ControlCase{"Video", {{"Video", "0"}}, [](ui::OptionsDialog& d) { EXPECT_FALSE(checked(d, "videoCheck")); },
                    [](ui::OptionsDialog& d) { test::click(d, "videoCheck"); }, {{"Video", "1"}}},
        ControlCase{"Pictures", {{"Images", "1"}}, [](ui::OptionsDialog& d) { EXPECT_TRUE(checked(d, "picturesCheck")); },
                    [](ui::OptionsDialog& d) { test::click(d, "picturesCheck"); }, {{"Images", "0"}}},
        ControlCase{"OtherMedia", {{"Sounds", "0"}},
                    [](ui::OptionsDialog& d) { EXPECT_FALSE(checked(d, "otherMediaCheck")); },
                    [](ui::OptionsDialog& d) { test::click(d, "otherMediaCheck"); }, {{"Sounds", "1"}}},
        ControlCase{"ChatRequests", {{"ChatAccept", "0"}},
                    [](ui::OptionsDialog& d) { EXPECT_FALSE(checked(d, "chatAcceptCheck")); },
                    [](ui::OptionsDialog& d) { test::click(d, "chatAcceptCheck"); }, {{"ChatAccept", "1"}}},
        ControlCase{"AutoConnect", {{"LoadWithWindows", "0"}},
                    [](ui::OptionsDialog& d) { EXPECT_FALSE(checked(d, "autoConnectCheck")); },
                    [](ui::OptionsDialog& d) { test::click(d, "autoConnectCheck"); },
                    {{"LoadWithWindows", "1"}}},
        ControlCase{"DownloadFolder", {{"DloadDir", makeFolder("tdv-options-old")}},
                    [](ui::OptionsDialog& d) {
                        EXPECT_EQ(editText(d, "downloadFolderEdit"), QString::fromStdString(makeFolder("tdv-options-old")));
                    },
                    [](ui::OptionsDialog& d) {
                        // The spaces in front and the tab behind must be trimmed by OK, as the
                        // stored value is expected to be the bare path.
                        test::type(d, "downloadFolderEdit",
                                              "  " + QString::fromStdString(makeFolder("tdv-options-new")) + "\t");
                    },
                    {{"DloadDir", makeFolder("tdv-options-new")}}},
        ControlCase{"SharedFolders", {{"UloadDir", "/music"}},
                    [](ui::OptionsDialog& d) { EXPECT_TRUE(editText(d, "sharedFoldersEdit").startsWith("/music; ")); },
                    [](ui::OptionsDialog& d) { test::type(d, "sharedFoldersEdit", " /music; /video "); },
                    {{"UloadDir", "/music; /video"}}},
        ControlCase{"AllFilesFolders", {{"UloadAllDir", "/docs"}},
                    [](ui::OptionsDialog& d) { EXPECT_EQ(editText(d, "allFilesFoldersEdit"), "/docs"); },
                    [](ui::OptionsDialog& d) { test::type(d, "allFilesFoldersEdit", "/docs;/src"); },
                    {{"UloadAllDir", "/docs;/src"}}},
        ControlCase{"ExcludedTypes", {{"UloadAllDirTypes", ".exe"}},
                    [](ui::OptionsDialog& d) { EXPECT_EQ(editText(d, "excludedTypesEdit"), ".exe"); },
                    [](ui::OptionsDialog& d) { test::type(d, "excludedTypesEdit", ".exe; .dll"); },
                    {{"UloadAllDirTypes", ".exe; .dll"}}},
        ControlCase{"MemberIdAndPassword", {{"TolverID", "alice"}, {"TolverPW", "secret"}},
                    [](ui::OptionsDialog& d) {
                        EXPECT_EQ(editText(d, "memberIdEdit"), "alice");
                        EXPECT_EQ(editText(d, "passwordEdit"), "secret");
                    },
                    [](ui::OptionsDialog& d) {
                        // Trimming takes the outer spaces and leaves inner ones: " new pw " is
                        // saved as "new pw". This holds for the password as well as for the id.
                        test::type(d, "memberIdEdit", " bob ");
                        test::type(d, "passwordEdit", " new pw ");
                    },
                    {{"TolverID", "bob"}, {"TolverPW", "new pw"}}},
        ControlCase{"ConnectionTypeMatchedIgnoringCase", {{"ConnType", "cable"}},
                    [](ui::OptionsDialog& d) { EXPECT_EQ(choice(d, "connectionCombo"), "Cable"); },
                    [](ui::OptionsDialog& d) { test::child<QComboBox>(d, "connectionCombo")->setCurrentIndex(6); },
                    {{"ConnType", "T1"}}},
        ControlCase{"ConnectionTypeByItsBeginning", {{"ConnType", "T"}},
                    [](ui::OptionsDialog& d) { EXPECT_EQ(choice(d, "connectionCombo"), "T1"); },
                    [](ui::OptionsDialog&) {}, {{"ConnType", "T1"}}},
        ControlCase{"UnknownConnectionTypeSavesTheFirst", {{"ConnType", "Fibre"}},
                    [](ui::OptionsDialog& d) { EXPECT_EQ(test::child<QComboBox>(d, "connectionCombo")->currentIndex(), -1); },
                    [](ui::OptionsDialog&) {}, {{"ConnType", "Dunno"}}},
        ControlCase{"TransferLimit", {{"SimulX", "7"}},
                    [](ui::OptionsDialog& d) { EXPECT_EQ(choice(d, "limitCombo"), "7"); },
                    [](ui::OptionsDialog& d) { test::child<QComboBox>(d, "limitCombo")->setCurrentIndex(9); },
                    {{"SimulX", "10"}}},
        ControlCase{"TransferLimitOfTenFindsTen", {{"SimulX", "10"}},
                    [](ui::OptionsDialog& d) { EXPECT_EQ(choice(d, "limitCombo"), "10"); },
                    [](ui::OptionsDialog& d) { test::child<QComboBox>(d, "limitCombo")->setCurrentIndex(0); },
                    {{"SimulX", "1"}}},
        ControlCase{"TransferLimitOutOfTheListSavesOne", {{"SimulX", "0"}},
                    [](ui::OptionsDialog& d) { EXPECT_EQ(test::child<QComboBox>(d, "limitCombo")->currentIndex(), -1); },
                    [](ui::OptionsDialog&) {}, {{"SimulX", "1"}}}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

TEST_F(OptionsDialogTest, RadiosAndFolderEditsChangeTheSettingsAtOnceAndCancelUndoesThem) {
    auto dialog = openDialog();
    // The stored values are compared with this copy after Cancel. The live edits go to the working
    // settings, so the store must stay the same throughout.
    const auto before = stored();
    // The edits are typed before the radio buttons are clicked, because shareAllRadio and askRadio
    // disable the folder edits they belong to.
    type(*dialog, "sharedFoldersEdit", " /typed ");
    EXPECT_EQ(working().UloadDir, " /typed ") << "copied whole, untrimmed, and published";
    type(*dialog, "downloadFolderEdit", "/dl ");
    type(*dialog, "allFilesFoldersEdit", "/all");
    type(*dialog, "excludedTypesEdit", ".x");
    click(*dialog, "shareAllRadio");
    click(*dialog, "askRadio");
    // A copy for the checks below; it does not follow later changes, so it is read again after
    // Cancel.
    core::Settings live = working();
    EXPECT_EQ(live.DloadDir, "/dl ");
    EXPECT_EQ(live.UloadAllDir, "/all");
    EXPECT_EQ(live.UloadAllDirTypes, ".x");
    EXPECT_TRUE(live.ShareAll);
    EXPECT_TRUE(live.AlwaysAsk);
    // The other controls wait for OK.
    click(*dialog, "videoCheck");
    type(*dialog, "memberIdEdit", "someone");
    // Video starts as true and the click cleared its box, so a value that is still true shows the
    // change has not been applied. The same goes for the id, which is still "Visitor".
    EXPECT_TRUE(working().Video);
    EXPECT_EQ(working().TolverID, "Visitor");

    click(*dialog, "cancelButton");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(stored(), before);
    live = working();
    // The values from before the edits are back, including the download folder that loading had
    // appended to the shared list.
    EXPECT_EQ(live.UloadDir, "/music; " + downloads);
    EXPECT_EQ(live.DloadDir, downloads);
    EXPECT_EQ(live.UloadAllDir, "");
    EXPECT_EQ(live.UloadAllDirTypes, "");
    EXPECT_FALSE(live.ShareAll);
    EXPECT_FALSE(live.AlwaysAsk);
    // Adding the three counts lets one comparison show that Cancel triggered none of the recorded
    // actions.
    EXPECT_EQ(actions.newOptions + actions.acceptChats + static_cast<int>(actions.checks.size()), 0);
}

TEST_F(OptionsDialogTest, ClosingTheWindowIsCancel) {
    auto dialog = openDialog();
    type(*dialog, "sharedFoldersEdit", "/elsewhere");
    // Goes through the window's close event and not through cancelButton. That path must also end
    // as Rejected and undo the live edit of the shared folders.
    dialog->close();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(working().UloadDir, "/music; " + downloads);
}

TEST_F(OptionsDialogTest, ChoosingAConnectionSuggestsALimitThatCanBeChangedAfterwards) {
    const std::pair<const char*, const char*> suggestions[] = {
        {"Dunno", "1"}, {"28k", "1"}, {"56k", "1"}, {"ISDN", "2"},
        {"DSL", "3"},   {"Cable", "3"}, {"T1", "4"}, {"T3", "4"},
    };
    auto dialog = openDialog();
    // Inside this loop, type is the connection's name and hides the helper function of the same
    // name. One dialog serves all rows, so each choice must replace the limit suggested for the
    // row before.
    for (const auto& [type, limit] : suggestions) {
        SCOPED_TRACE(type);
        choose(*dialog, "connectionCombo", type);
        EXPECT_EQ(choice(*dialog, "limitCombo"), limit);
    }
    // The loop ends on T3, which suggested 4. Choosing 9 and finding it stored shows that OK does
    // not apply the suggestion again.
    choose(*dialog, "limitCombo", "9");
    click(*dialog, "okButton");
    EXPECT_EQ(stored().at("ConnType"), "T3");
    EXPECT_EQ(stored().at("SimulX"), "9");
}

TEST_F(OptionsDialogTest, OpeningSelectsTheStoredLimitWithoutASuggestion) {
    // Choosing T3 by hand would suggest 4. With 8 stored, a limit of 8 after opening proves that
    // filling the controls does not set off the suggestion.
    loadStore(savedSettings({{"ConnType", "T3"}, {"SimulX", "8"}}));
    auto dialog = openDialog();
    EXPECT_EQ(choice(*dialog, "connectionCombo"), "T3");
    EXPECT_EQ(choice(*dialog, "limitCombo"), "8");
}

TEST_F(OptionsDialogTest, ChangeChoosesTheDownloadFolder) {
    auto dialog = openDialog();
    // The answers are used up in order, one for each time a picker opens; nullopt stands for a
    // cancelled picker.
    pickers.folders = {std::nullopt, std::string("/picked/downloads")};
    click(*dialog, "changeDownloadFolderButton");
    EXPECT_EQ(editText(*dialog, "downloadFolderEdit"), QString::fromStdString(downloads)) << "cancelled: unchanged";
    click(*dialog, "changeDownloadFolderButton");
    EXPECT_EQ(editText(*dialog, "downloadFolderEdit"), "/picked/downloads");
    EXPECT_EQ(working().DloadDir, "/picked/downloads");
    // The cancelled picker counts too, so both clicks must have opened one.
    EXPECT_EQ(pickers.folderAsks, 2);
    for (QWidget* owner : pickers.owners) EXPECT_EQ(owner, dialog.get()) << "the pickers belong to the dialog";
}

TEST_F(OptionsDialogTest, AddAppendsSharedFoldersEvenTwice) {
    loadStore(savedSettings({{"UloadDir", ""}}));  // derived: the download folder alone
    auto dialog = openDialog();
    // Opening has put the download folder into the edit, so it is cleared to start the additions
    // from an empty list.
    type(*dialog, "sharedFoldersEdit", "");
    // Four clicks meet four answers. The first folder goes in without a separator, the next is
    // joined with "; ", the cancelled third adds nothing, and the repeated "/a" is appended again
    // without a check for duplicates.
    pickers.folders = {std::string("/a"), std::string("/b"), std::nullopt, std::string("/a")};
    for (int i = 0; i < 4; ++i) click(*dialog, "addSharedFolderButton");
    EXPECT_EQ(editText(*dialog, "sharedFoldersEdit"), "/a; /b; /a");
    EXPECT_EQ(working().UloadDir, "/a; /b; /a");
}

TEST_F(OptionsDialogTest, AllFilesFoldersAreAddedOnlyAfterTheWarning) {
    auto dialog = openDialog();
    pickers.folders = {std::string("/x"), std::string("/y")};
    // One answer for each of the three clicks. Since the first is Cancel, no picker opens and "/x"
    // is still waiting for the second click, which is why the list ends as "/x; /y".
    prompts.setAnswers({core::MsgAnswer::Cancel, core::MsgAnswer::Ok, core::MsgAnswer::Ok});
    click(*dialog, "addAllFilesFolderButton");
    EXPECT_EQ(pickers.folderAsks, 0) << "Cancel in the warning asks for no folder";
    click(*dialog, "addAllFilesFolderButton");
    click(*dialog, "addAllFilesFolderButton");
    EXPECT_EQ(editText(*dialog, "allFilesFoldersEdit"), "/x; /y");
    EXPECT_EQ(working().UloadAllDir, "/x; /y");
    // Three questions for three clicks: accepting the warning once does not silence it for later
    // additions.
    ASSERT_EQ(prompts.asked().size(), 3u);
    for (const auto& asked : prompts.asked()) {
        EXPECT_EQ(asked.text,
                  "WARNING:\nAny folders that you select here\nwill have all files shared, except\nfor those types you "
                  "exclude below.");
        EXPECT_EQ(asked.icon, core::MsgIcon::Warning);
        EXPECT_EQ(asked.buttons, core::MsgButtons::OkCancel);
    }
}

TEST_F(OptionsDialogTest, ExcludedTypesTakeTheChosenFilesExtension) {
    // The extension runs from the last dot of the file name: archive.tar.gz gives ".gz". A name
    // without a dot gives a lone ".", and a dot in a folder name does not count, so /docs.d/README
    // gives "." too. A cancelled picker leaves the list as it was.
    struct Case {
        const char* list;
        std::optional<std::string> file;
        const char* after;
    } cases[] = {
        {"", "/music/song.wma", ".wma"},
        {".exe", "/music/song.wma", ".exe; .wma"},
        {"", "/docs/README", "."},
        {".exe", "/docs.d/README", ".exe; ."},
        {"", "/a/archive.tar.gz", ".gz"},
        {".exe", std::nullopt, ".exe"},
    };
    auto dialog = openDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.value_or("(cancelled)"));
        // Typing replaces the text left by the previous row, so the rows do not depend on each
        // other although they share one dialog.
        type(*dialog, "excludedTypesEdit", c.list);
        pickers.files = {c.file};
        click(*dialog, "addExcludedTypeButton");
        EXPECT_EQ(editText(*dialog, "excludedTypesEdit"), c.after);
        EXPECT_EQ(working().UloadAllDirTypes, c.after);
    }
}

TEST_F(OptionsDialogTest, AValueTheStoreWouldCutIsRefusedAndNothingIsSaved) {
    // Each text is one character too long: 32 against 31 for the password, and 512 against 511 for
    // the others, where the shared folders reach 512 as a slash and 511 letters.
    struct Case {
        const char* edit;
        QString text;
        std::string message;
    } cases[] = {
        {"passwordEdit", QString(32, QChar(u'p')), "The password can be at most 31 characters long."},
        {"sharedFoldersEdit", "/" + QString(511, QChar(u'f')), "This value can be at most 511 characters long."},
        {"memberIdEdit", QString(512, QChar(u'i')), "This value can be at most 511 characters long."},
    };
    const auto before = stored();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        auto dialog = openDialog();
        type(*dialog, c.edit, c.text);
        // A valid change made alongside the refused one. The store must stay the same as before,
        // so OK has to check every value before it writes the first.
        choose(*dialog, "connectionCombo", "T1");
        // The list of prompts grows over the rows, so the new message is counted from its length
        // just before OK.
        const std::size_t asked = prompts.asked().size();
        click(*dialog, "okButton");
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(prompts.asked().size(), asked + 1);
        EXPECT_EQ(prompts.asked().back().text, c.message);
        EXPECT_EQ(stored(), before);
        // Closes the dialog that the refusal left open and undoes the overlong folder list, which
        // had already gone into the working settings, so the next row starts from the original
        // values.
        click(*dialog, "cancelButton");
    }
    // The longest values the store keeps whole go through.
    auto dialog = openDialog();
    type(*dialog, "memberIdEdit", "member");
    // Exactly at the limit, one character fewer than the refused password above, so the two
    // together pin the boundary between 31 and 32.
    type(*dialog, "passwordEdit", QString(31, QChar(u'p')));
    click(*dialog, "okButton");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(stored().at("TolverPW"), std::string(31, 'p'));
}

}  // namespace
}  // namespace tdv
