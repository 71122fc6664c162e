// File-type rules: media kinds, excluded types, the save-as filter, the risky-download
// warning, and which paths may be served.
#include "library/MediaKind.h"
#include "library/ShareLibrary.h"

#include "LibraryTestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tdv::library {
namespace {

constexpr MediaFlagSet AllOn{true, true, true, true};
constexpr MediaFlagSet AllOff{false, false, false, false};
// The third flag governs video, so clip.mpeg has no kind under this set; the fourth governs
// pictures, as the p.png row shows.
constexpr MediaFlagSet NoVideo{true, true, false, true};

// The kind comes from what follows the last dot of the last path part, in either case:
// "song.mp3.bak" has none, and the dot in "/music/x.mp3/readme" belongs to a folder. An mp3 is
// recognised even with all flags off, while a.wav then is not. A type outside the groups, such as
// mp4, has no kind even with all flags on.
TEST(ClassifyMedia, KindTable) {
    struct Case {
        const char* name;
        MediaFlagSet flags;
        std::optional<MediaKind> kind;
    } cases[] = {
        {"Song.MP3", AllOff, MediaKind::M},
        {"/music/a.b/song.mp3", AllOff, MediaKind::M},
        {"song.mp3.bak", AllOn, std::nullopt},
        {"x.", AllOn, std::nullopt},
        {"mp3", AllOn, std::nullopt},
        {"/music/x.mp3/readme", AllOn, std::nullopt},
        {"a.WAV", AllOn, MediaKind::A},
        {"a.wav", AllOff, std::nullopt},
        {"clip.mpeg", AllOn, MediaKind::V},
        {"clip.mpeg", NoVideo, std::nullopt},
        {"c.MOOV", AllOn, MediaKind::V},
        {"p.jfif", AllOn, MediaKind::I},
        {"p.png", {true, true, true, false}, std::nullopt},
        {"a.aiff", AllOn, MediaKind::A},
        {"a.mp4", AllOn, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassifyMedia(c.name, c.flags), c.kind);
    }
}

// Two rules apply beside the list. A name without a dot is excluded, and so is one with an
// overlong extension: ".longext8" has nine characters and passes, ".superlongext" has thirteen and
// does not. List entries match in either case, so ".Mpeg" catches clip.mpeg.
TEST(IsExcludedType, Table) {
    const std::vector<std::string> excluded{".exe", "", ".Mpeg"};
    struct Case {
        const char* name;
        bool excluded;
    } cases[] = {
        {"readme", true},
        {"archive.superlongext", true},
        {"archive.longext8", false},  // nine characters with the dot
        {"setup.EXE", true},
        {"clip.mpeg", true},
        {"notes.txt", false},
        {"x.", false},
        {"/all/my.d/readme", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsExcludedType(c.name, excluded), c.excluded);
    }
}

// Unlike ClassifyMedia, the extension here starts at the first dot: "a.b.mp3" gives ".b.mp3",
// which is in no group, so only the All Files entry remains. A known extension offers its whole
// group, not just itself. Each entry is a label and its patterns parted by "|", and "||" closes
// the string.
TEST(MediaFileFilter, UsesTheFirstDotAndTheWholeGroup) {
    struct Case {
        const char* name;
        const char* filter;
    } cases[] = {
        {"song.mp3", "MP3 Files (*.mp3)|*.mp3|All Files (*.*)|*.*||"},
        {"SONG.MP3", "MP3 Files (*.mp3)|*.mp3|All Files (*.*)|*.*||"},
        {"a.b.mp3", "All Files (*.*)|*.*||"},
        {"readme", "All Files (*.*)|*.*||"},
        {"movie.avi",
         "Video Files (*.rm;*.ram;*.vcd;*.mpg;*.mpeg;*.qt;*.mov;*.moov;*.avi;*.asf)|"
         "*.rm;*.ram;*.vcd;*.mpg;*.mpeg;*.qt;*.mov;*.moov;*.avi;*.asf|All Files (*.*)|*.*||"},
        {"x.wav",
         "Audio Files (*.mp2;*.wav;*.midi;*.au;*.lqt;*.ra;*.aiff;*.wma)|"
         "*.mp2;*.wav;*.midi;*.au;*.lqt;*.ra;*.aiff;*.wma|All Files (*.*)|*.*||"},
        {"p.gif",
         "Image Files (*.jpg;*.jpeg;*.jfif;*.gif;*.bmp;*.tif;*.tiff;*.png)|"
         "*.jpg;*.jpeg;*.jfif;*.gif;*.bmp;*.tif;*.tiff;*.png|All Files (*.*)|*.*||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MediaFileFilter(c.name), c.filter);
    }
}

TEST(ConfirmRiskyDownload, AsksOnlyForRiskyTypes) {
    test::LibraryTestEnv env;
    const ShareLibrary& lib = env.library();
    // Only one answer is queued, and the first question uses it up.
    env.prompts().setAnswers({core::MsgAnswer::Ok});
    EXPECT_TRUE(lib.ConfirmRiskyDownload("setup.EXE"));
    EXPECT_FALSE(lib.ConfirmRiskyDownload("run.bat"));  // no answer left: Cancel
    // Only the last extension counts, so this name is accepted without a question, as is one with
    // no extension; the count of two below confirms it.
    EXPECT_TRUE(lib.ConfirmRiskyDownload("setup.exe.txt"));
    EXPECT_TRUE(lib.ConfirmRiskyDownload("noextension"));
    auto asked = env.prompts().asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text,
              "WARNING: You have chosen to download a file,\n\"setup.EXE\"\nwhich may contain a virus or other "
              "malicious code.\nAre you sure you want to download it?");
    EXPECT_EQ(asked[0].icon, core::MsgIcon::Warning);
    EXPECT_EQ(asked[0].buttons, core::MsgButtons::OkCancel);
    // With no prompts to ask through, a risky type is refused because nobody can agree to it,
    // while other types still pass.
    const ShareLibrary withoutUi(env.collaborators(nullptr));
    EXPECT_FALSE(withoutUi.ConfirmRiskyDownload("tool.zip"));
    EXPECT_TRUE(withoutUi.ConfirmRiskyDownload("notes.txt"));
}

// A path is shared if, once "." and ".." are resolved, it lies inside a shared folder and is media
// of an enabled kind, or lies inside an all-files folder and is not of an excluded type. So
// "/music/sub/../../files/n.txt" becomes "/files/n.txt" and is served, while "/music/../etc/x.mp3"
// becomes "/etc/x.mp3" and is not. The folder itself and relative paths are refused.
TEST(IsSharedPath, Table) {
    test::LibraryTestEnv env;
    auto& s = env.settings();
    // The slash at the end of "/pub/" makes no difference: "/pub/a.mp3" is served.
    s.SharedFolders = {"", "/music", "/pub/"};
    // "/files" is not among the shared folders, yet it serves setup.txt: an all-files folder
    // counts by itself.
    s.AllFilesFolders = {"/music/docs", "/files"};
    // Exclusion holds inside all-files folders too, so "/files/setup.exe" is refused;
    // "/files/readme" is refused for having no extension.
    s.ExcludedTypes = {".exe"};
    s.MediaFlags = {true, true, true, false};
    // The edits above are made through a reference, and have to be published before the library is
    // asked.
    s.publish();
    struct Case {
        const char* path;
        bool shared;
    } cases[] = {
        {"/music/a.mp3", true},
        {"/music/sub/b.wav", true},
        {"/music2/a.mp3", false},       // a sibling whose name extends the shared one
        {"/musicx.mp3", false},
        {"/music/../etc/x.mp3", false},  // ".." climbing out
        {"/music/sub/../../files/n.txt", true},
        {"/music//./c.mp3", true},
        {"/music", false},
        {"/music/notes.txt", false},     // not media, and no all-files folder holds it
        {"/music/docs/notes.txt", true},   // not media, but an all-files folder holds it
        {"/music/docs/x/readme.txt", true},
        {"/music/pic.png", false},       // pictures off
        {"/pub/a.mp3", true},
        {"/files/setup.exe", false},
        {"/files/setup.txt", true},
        {"/files/readme", false},
        {"relative/a.mp3", false},
        {"/elsewhere/a.mp3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(env.library().IsSharedPath(c.path), c.shared);
    }
}

// A shared folder that is a link serves the files it leads to, by either name: the upload
// flow asks with the path resolved on the disk.
TEST(IsSharedPath, ASharedFolderThatIsALinkServesWhereItLeads) {
    test::LibraryTestEnv env;
    const std::string real = env.path("disk/music");
    test::writeMp3(real + "/a.mp3", MinScanMp3Size);
    std::filesystem::create_symlink(real, env.path("Music"));
    env.settings().update([&](core::SettingsStore& s) {
        // Only the link is listed; the real folder is never named in the settings.
        s.SharedFolders = {env.path("Music")};
        s.MediaFlags = {true, true, true, true};
    });
    EXPECT_TRUE(env.library().IsSharedPath(env.path("Music/a.mp3")));
    // The shared folder must be resolved as well as the path asked for, or this resolved name
    // would match nothing.
    EXPECT_TRUE(env.library().IsSharedPath(real + "/a.mp3"));
    // This path lies beside the link's target, not inside it: sharing the link opens "disk/music"
    // but not its parent "disk".
    EXPECT_FALSE(env.library().IsSharedPath(env.path("disk/other.mp3")));
}

}  // namespace
}  // namespace tdv::library
