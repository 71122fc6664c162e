#pragma once
// A private X display for a benchmark, set up as a user's desktop: Xvfb, a window
// manager (openbox) and a notification area (trayer), so that a tray program starts in
// the notification area as it does for users.
#include "ClientRun.h"
#include "platform/ProcessUsage.h"
#include "platform/X11Windows.h"

#include <xcb/xcb.h>

#include <cstring>

namespace tdv::bench {

// The full path of a program found on PATH, empty when there is none.
inline std::string programOnPath(const std::string& name) { return platform::findOnPath(name).value_or(""); }

class VirtualDisplay {
public:
    // Whether the programs the display needs are installed.
    static bool available() {
        return !programOnPath("Xvfb").empty() && !programOnPath("openbox").empty() &&
               !programOnPath("trayer").empty();
    }

    // Starts the three; name() is empty when the display or its notification area did not
    // come up within a few seconds.
    explicit VirtualDisplay(const fs::path& work) {
        xvfb_ = std::make_unique<Child>(std::vector<std::string>{programOnPath("Xvfb"), "-displayfd", "1",
                                                                 "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                                        std::vector<std::string>{});
        if (!xvfb_->waitForFirstLine(10)) return;
        const std::string number = xvfb_->firstLineText();
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return;
        const std::string display = ":" + number;
        const std::vector<std::string> env{"DISPLAY=" + display, "HOME=" + work.string()};
        windowManager_ = std::make_unique<Child>(std::vector<std::string>{programOnPath("openbox")}, env);
        tray_ = std::make_unique<Child>(
            std::vector<std::string>{programOnPath("trayer"), "--edge", "bottom", "--align", "right", "--height",
                                     "24", "--widthtype", "request", "--SetDockType", "true"},
            env);
        for (int i = 0; i < 100 && !(hasWindowManager(display) && hasNotificationArea(display)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (hasWindowManager(display) && hasNotificationArea(display)) name_ = display;
    }
    ~VirtualDisplay() {
        tray_.reset();
        windowManager_.reset();
        xvfb_.reset();
    }

    const std::string& name() const { return name_; }

    // Whether a top-level window with this title is shown (listed by the window manager).
    bool showsWindow(const std::string& title) const {
        platform::X11Desktop desktop(name_);
        for (const platform::DesktopWindow& w : desktop.clientWindows(256))
            if (w.title == title) return true;
        return false;
    }

private:
    static bool selectionOwned(const std::string& display, const char* selection) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        bool owned = false;
        if (!xcb_connection_has_error(c)) {
            xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(selection)), selection), nullptr);
            if (atom) {
                xcb_get_selection_owner_reply_t* owner =
                    xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
                owned = owner && owner->owner != XCB_NONE;
                std::free(owner);
                std::free(atom);
            }
        }
        xcb_disconnect(c);
        return owned;
    }
    // The notification area of the first screen, as Qt looks for it.
    static bool hasNotificationArea(const std::string& display) { return selectionOwned(display, "_NET_SYSTEM_TRAY_S0"); }
    static bool hasWindowManager(const std::string& display) { return selectionOwned(display, "WM_S0"); }

    std::unique_ptr<Child> xvfb_, windowManager_, tray_;
    std::string name_;
};

}  // namespace tdv::bench
