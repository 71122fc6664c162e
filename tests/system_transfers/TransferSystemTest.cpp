// Two real clients on hosts of their own (network namespaces on a bridge) and the
// reference service on a third: a file found on the service's web site downloads from
// the sharing client, directly or, when the sharer is behind a firewall, pushed by it
// after the service relayed the request through its heartbeat; a download cut off by the
// sharer's death keeps its bytes and, answered with Resume, completes from them, also
// after a restart of the downloader, from its row's menu alone.
#include "support/TransferHostsTest.h"

#include <signal.h>

#include <cstdlib>
#include <map>
#include <set>

namespace {

using namespace tdv::test;

// Keys typed into a top-level window of an X display, as a user at its keyboard would.
class Keyboard {
public:
    explicit Keyboard(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const xcb_setup_t* setup = xcb_get_setup(c_);
        auto* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
            nullptr);
        if (!map) return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int code = setup->min_keycode; code <= setup->max_keycode; ++code)
            codes_.emplace(syms[(code - setup->min_keycode) * map->keysyms_per_keycode], code);
        std::free(map);
    }
    ~Keyboard() { xcb_disconnect(c_); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // The smallest mapped top-level window at least this size that is not one of `known`;
    // none (0) when there is none.
    xcb_window_t windowAtLeast(int width, int height, const std::set<xcb_window_t>& known = {}) {
        xcb_window_t found = 0;
        long foundArea = 0;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            auto* geo = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr);
            if (attrs && geo && attrs->map_state == XCB_MAP_STATE_VIEWABLE && geo->width >= width &&
                geo->height >= height && !known.count(children[i]) &&
                (!found || long(geo->width) * geo->height < foundArea)) {
                found = children[i];
                foundArea = long(geo->width) * geo->height;
            }
            std::free(attrs);
            std::free(geo);
        }
        std::free(tree);
        return found;
    }

    // The mapped top-level windows.
    std::set<xcb_window_t> mappedWindows() {
        std::set<xcb_window_t> mapped;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return mapped;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) mapped.insert(children[i]);
            std::free(attrs);
        }
        std::free(tree);
        return mapped;
    }

    // The mapped pop-up windows (menus, which place themselves without the window manager).
    std::set<xcb_window_t> mappedPopups() {
        std::set<xcb_window_t> popups;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return popups;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && attrs->override_redirect)
                popups.insert(children[i]);
            std::free(attrs);
        }
        std::free(tree);
        return popups;
    }

    // Gives the window the keyboard, as a click on it would.
    void focus(xcb_window_t window) {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    // Presses and releases the key of `keysym` in `window`.
    void type(xcb_window_t window, xcb_keysym_t keysym) {
        for (const std::uint8_t type : {std::uint8_t(XCB_KEY_PRESS), std::uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t e{};
            e.response_type = type;
            e.detail = static_cast<xcb_keycode_t>(codes_[keysym]);
            e.time = XCB_CURRENT_TIME;
            e.root = root_;
            e.event = window;
            e.same_screen = 1;
            const std::uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
            xcb_send_event(c_, 1, window, mask, reinterpret_cast<const char*>(&e));
        }
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    std::map<xcb_keysym_t, int> codes_;
};

class TransferSystem : public TransferHostsTest {
protected:
    // Starts the download over a slow line out of the uploader's host and kills the uploader
    // mid-transfer: the downloader keeps the bytes it received, a prefix of the song.
    void cutOffDownload() {
        ASSERT_TRUE(runOn(UploaderHost, {"tc", "qdisc", "add", "dev", "eth0", "root", "tbf", "rate", "40mbit",
                                         "burst", "64kb", "latency", "1s"}));
        handTicket(ticketFromWebSite("song"));
        ASSERT_TRUE(eventually([&] { return downloadedSize() >= 4 * 1000 * 1000; }));
        uploader->signal(SIGKILL);
        ASSERT_TRUE(uploader->waitForExit(10000));
        ASSERT_TRUE(downloader->waitFor("Lost connection while downloading from alice"));
        const std::uintmax_t kept = downloadedSize();
        ASSERT_GT(kept, 0u);
        ASSERT_LT(kept, song.size());
        EXPECT_TRUE(readFile(downloaded()) == song.substr(0, kept)) << "the bytes kept differ from the song's";
        ASSERT_TRUE(runOn(UploaderHost, {"tc", "qdisc", "del", "dev", "eth0", "root"}));
    }

    // The download cut off as above, on a virtual display that the test started.
    void cutOffOnDisplay() {
        startUploader(true);
        startDownloader(display->name());
        cutOffDownload();
    }

    // The sharer back, its copy changed where the kept part lies: only a resume, which keeps
    // those bytes and asks for the rest, ends with the original song.
    void shareChangedCopy() {
        std::string changed = song;
        for (std::size_t i = 1000; i < 2000; ++i) changed[i] = static_cast<char>(~changed[i]);
        writeFile(uploaderHome + "/Shared/song.mp3", changed);
        startUploader(true);
    }

    // Ends the downloader and starts it again over the same folder on the display; there,
    // with the keyboard, picks the item of `mnemonic` in the menu of the list's first row.
    void restartDownloaderAndPickInFirstRowsMenu(xcb_keysym_t mnemonic) {
        downloader->signal(SIGTERM);
        ASSERT_EQ(downloader->waitForExit(30000), 0) << downloader->transcript();
        Keyboard keys(display->name());
        const std::set<xcb_window_t> before = keys.mappedWindows();
        downloader = startWindowed(DownloaderHost, downloaderHome, "bob", display->name());
        ASSERT_FALSE(HasFailure());
        // The main window (no notification area here, so it stays shown) lists the download
        // as unfinished; its list has the keyboard first.
        xcb_window_t main = 0;
        ASSERT_TRUE(eventually([&] { return (main = keys.windowAtLeast(400, 300, before)) != 0; }))
            << "no main window";
        // Keys typed before the window has taken the focus are lost: typed again when no
        // menu has shown for a while (a busy machine can take seconds to show one).
        xcb_window_t menu = 0;
        const auto menuShown = [&] {
            const std::set<xcb_window_t> popups = keys.mappedPopups();
            menu = popups.empty() ? 0 : *popups.begin();
            return menu != 0;
        };
        ASSERT_TRUE(eventually([&] {
            keys.focus(main);
            keys.type(main, 0xff54);  // Down: the first row
            keys.type(main, 0xff67);  // Menu: the row's menu
            return eventually(menuShown, 10000);
        })) << "no row menu";
        ASSERT_TRUE(eventually([&] {
            keys.type(menu, mnemonic);
            return eventually([&] { return keys.mappedPopups().count(menu) == 0; }, 10000);
        })) << "the row menu did not take its item";
    }
};

TEST_F(TransferSystem, AFileFoundOnTheWebSiteDownloadsDirectlyByteForByte) {
    startUploader(true);
    startDownloader();
    const std::string ticket = ticketFromWebSite("song");
    ASSERT_FALSE(ticket.empty()) << "no ticket from the web site";
    handTicket(ticket);

    ASSERT_TRUE(downloadComplete());
    ASSERT_TRUE(downloader->waitFor("Completed download from alice"));
    EXPECT_TRUE(readFile(downloaded()) == song) << "the downloaded bytes differ from the shared file";
    EXPECT_TRUE(requestsTo("/stuff/tdv/MP3request.asp").empty()) << "a reachable sharer needs no relay";
}

// A client without windows takes tickets too: a second process started with the ticket
// and --headless on the same home hands it over and ends at once, and the headless
// client downloads the file into its download folder without asking anything.
TEST_F(TransferSystem, AHeadlessClientTakesATicketAndDownloadsWithoutWindows) {
    startUploader(true);
    downloaderHome = prepareHome("bob", "bob", "bob-pw");
    downloader = std::make_unique<ChildProcess>(clientArgv(DownloaderHost, downloaderHome, true, {"--headless", "none"}),
                                                clientEnvironment(downloaderHome + "/env"));
    ASSERT_TRUE(downloader->waitFor("You are Logged in as bob"));
    const std::string ticket = ticketFromWebSite("song");
    ASSERT_FALSE(ticket.empty()) << "no ticket from the web site";

    const std::string path = root + "/headless.tdm";
    writeFile(path, ticket);
    ChildProcess second(clientArgv(DownloaderHost, downloaderHome, true, {"--headless", path}),
                        clientEnvironment(downloaderHome + "/env"));
    // Far below the minute a hand-off used to hang for; the bound only keeps a failure short.
    EXPECT_EQ(second.waitForExit(10000), std::optional<int>(0)) << second.transcript();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the ticket file is deleted once read";

    ASSERT_TRUE(downloadComplete());
    ASSERT_TRUE(downloader->waitFor("Completed download from alice"));
    EXPECT_TRUE(readFile(downloaded()) == song) << "the downloaded bytes differ from the shared file";
    EXPECT_TRUE(downloader->running());
}

TEST_F(TransferSystem, FromASharerBehindAFirewallTheRequestIsRelayedAndTheFilePushed) {
    startUploader(false);
    const auto logins = requestsTo("/stuff/tdv/MP3login.asp");
    ASSERT_EQ(logins.size(), 1u);
    ASSERT_NE(logins[0].find("behindFW=1"), std::string::npos) << logins[0];
    startDownloader();
    const std::string ticket = ticketFromWebSite("song");
    ASSERT_FALSE(ticket.empty()) << "no ticket from the web site";
    handTicket(ticket);

    ASSERT_TRUE(downloadComplete());
    ASSERT_TRUE(downloader->waitFor("Completed download from alice"));
    EXPECT_TRUE(readFile(downloaded()) == song) << "the pushed bytes differ from the shared file";
    const auto relays = requestsTo("/stuff/tdv/MP3request.asp");
    ASSERT_EQ(relays.size(), 1u);
    EXPECT_NE(relays[0].find("Filename=song.mp3"), std::string::npos) << relays[0];
}

// Bytes of a download that the uploader's death cut off: a slow line out of the
// uploader's host, so that it dies mid-transfer.
TEST_F(TransferSystem, ADownloadCutOffByTheUploadersDeathKeepsTheBytesReceived) {
    startUploader(true);
    startDownloader();
    cutOffDownload();
}

TEST_F(TransferSystem, ADownloadCutOffByTheUploadersDeathResumesToTheSameBytes) {
    display = std::make_unique<XvfbDisplay>();
    if (!display->available()) GTEST_SKIP() << "the overwrite prompt is answered on a virtual display: no Xvfb";
    cutOffOnDisplay();
    if (HasFatalFailure()) return;
    shareChangedCopy();

    Keyboard windows(display->name());
    const std::set<xcb_window_t> before = windows.mappedWindows();  // the main window among them
    auto second = offerTicket(ticketFromWebSite("song"));
    // The overwrite prompt (at least the size of its form; no other window of the client is
    // that large while the main window is hidden) opens with Resume as its default button
    // where resuming is possible: Enter resumes.
    Keyboard keys(display->name());
    xcb_window_t prompt = 0;
    ASSERT_TRUE(eventually([&] { return (prompt = keys.windowAtLeast(390, 229, before)) != 0; })) << "no overwrite prompt";
    keys.focus(prompt);
    keys.type(prompt, 0xff0d);  // Return
    ASSERT_EQ(second->waitForExit(30000), 0) << "the prompt was not answered\n" << second->transcript();
    ASSERT_TRUE(downloadComplete());
    ASSERT_TRUE(downloader->waitFor("Completed download from alice"));
    EXPECT_TRUE(readFile(downloaded()) == song) << "the resumed file differs from the song";
}

TEST_F(TransferSystem, ADownloadCutOffResumesAfterARestartFromItsRowWithOneAction) {
    display = std::make_unique<XvfbDisplay>();
    if (!display->available()) GTEST_SKIP() << "the row menu is opened on a virtual display: no Xvfb";
    cutOffOnDisplay();
    if (HasFatalFailure()) return;
    shareChangedCopy();

    restartDownloaderAndPickInFirstRowsMenu('r');  // &Resume
    if (HasFatalFailure()) return;
    ASSERT_TRUE(downloadComplete()) << downloader->transcript();
    ASSERT_TRUE(downloader->waitFor("Completed download from alice"));
    EXPECT_TRUE(readFile(downloaded()) == song) << "the resumed file differs from the song";
}

TEST_F(TransferSystem, AResumeFromTheRowOfASharerThatHasGoneEndsAsFailedAndKeepsTheBytes) {
    display = std::make_unique<XvfbDisplay>();
    if (!display->available()) GTEST_SKIP() << "the row menu is opened on a virtual display: no Xvfb";
    cutOffOnDisplay();
    if (HasFatalFailure()) return;
    const std::string kept = readFile(downloaded());

    restartDownloaderAndPickInFirstRowsMenu('r');  // &Resume, with nobody at the sharer's address
    if (HasFatalFailure()) return;
    EXPECT_TRUE(downloader->waitFor("Unable to connect - song.mp3"));
    EXPECT_TRUE(readFile(downloaded()) == kept) << "the bytes kept for a later resume";
}
}  // namespace

int main(int argc, char** argv) { return tdv::test::clientAndServiceMain(argc, argv); }
