// The folder picker: its texts, the cut status line, and that only a confirmed folder
// comes back.
#include "support/TempDir.h"
#include "ui/FolderPicker.h"
#include "UiTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tdv {
namespace {

// A path of up to 35 characters is shown whole. From 36 on, the first 35 are kept and "..." is
// added, so a cut line is 38 characters long and "exact" plus one letter already loses that
// letter.
TEST(FolderPickerStatusLine, ShowsTheFirst35CharactersOfALongerPath) {
    // The slash and 34 letters make exactly 35, the longest path that stays uncut.
    const QString exact = QStringLiteral("/") + QString(34, QChar(u'a'));
    ASSERT_EQ(exact.size(), 35);
    const struct {
        QString path;
        QString line;
    } cases[] = {
        {"", ""},
        {"/home/user/Music", "/home/user/Music"},
        {exact, exact},
        {exact + "b", exact + "..."},
        {"/home/user/Music/Albums/2001/The Long Name Of An Album", "/home/user/Music/Albums/2001/The Lo..."},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::FolderPicker::statusLineFor(c.path), c.line) << c.path.toStdString();
}

class FolderPickerTest : public ::testing::Test {
protected:
    // The folder's own name has 52 characters, so its full path is cut in the status line wherever
    // the temporary directory lies.
    void SetUp() override {
        folder = dir.file("a folder with a rather long name for the status line");
        std::filesystem::create_directories(folder);
        std::ofstream(dir.file("plain.txt")) << "not a folder";
    }
    // Looks a control up by object name and type; a name that is not found is reported and comes
    // back as a null pointer.
    template <class T>
    T* part(const char* name) {
        T* w = picker.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    test::TempDir dir;
    std::string folder;
    ui::FolderPicker picker;
};

TEST_F(FolderPickerTest, StartsWithNothingChosenUnderItsTitle) {
    EXPECT_EQ(part<QLabel>("titleLabel")->text(), QStringLiteral("Current Selection"));
    EXPECT_EQ(part<QLabel>("statusLabel")->text(), QString());
    EXPECT_EQ(picker.selectedPath(), QString());
    EXPECT_FALSE(part<QPushButton>("okButton")->isEnabled());
    // chosenFolder stays empty until the dialog has been accepted.
    EXPECT_EQ(picker.chosenFolder(), std::nullopt);
}

TEST_F(FolderPickerTest, TheStatusLineFollowsTheSelectionAndOkReturnsTheFolder) {
    ASSERT_TRUE(picker.selectFolder(QString::fromStdString(folder)));
    // The expected text comes from statusLineFor, because the temporary path differs from run to
    // run; the next check makes sure that it really was cut.
    EXPECT_EQ(part<QLabel>("statusLabel")->text(), ui::FolderPicker::statusLineFor(QString::fromStdString(folder)));
    EXPECT_TRUE(part<QLabel>("statusLabel")->text().endsWith("..."));
    EXPECT_TRUE(part<QPushButton>("okButton")->isEnabled());

    picker.show();
    QApplication::processEvents();
    EXPECT_TRUE(test::saveSnapshot(picker, QStringLiteral("FolderPicker")));
    part<QPushButton>("okButton")->click();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    // The result is the full path, not the shortened text of the status line.
    EXPECT_EQ(picker.chosenFolder(), folder);
}

TEST_F(FolderPickerTest, CancelReturnsNothing) {
    // A valid folder is selected first, so the empty result below comes from Cancel and not from a
    // missing selection.
    ASSERT_TRUE(picker.selectFolder(QString::fromStdString(folder)));
    picker.show();
    part<QPushButton>("cancelButton")->click();
    EXPECT_EQ(picker.result(), QDialog::Rejected);
    EXPECT_EQ(picker.chosenFolder(), std::nullopt);
}

// selectFolder refuses an existing plain file as well as a path that does not exist, and neither
// attempt enables OK.
TEST_F(FolderPickerTest, AFileIsNoChoice) {
    EXPECT_FALSE(picker.selectFolder(QString::fromStdString(dir.file("plain.txt"))));
    EXPECT_FALSE(picker.selectFolder(QString::fromStdString(dir.file("missing"))));
    EXPECT_FALSE(part<QPushButton>("okButton")->isEnabled());
}

}  // namespace
}  // namespace tdv
