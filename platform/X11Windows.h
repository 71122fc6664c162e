#pragma once
// The desktop's top-level windows as the X11 window manager lists them (EWMH client
// list and titles), and the requests that restore and activate one. Each object holds
// its own connection to the display, so threads never share one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace tdv::platform {

using DesktopWindowId = std::uint32_t;

struct DesktopWindow {
    DesktopWindowId id = 0;
    std::string title;       // _NET_WM_NAME, else WM_NAME; at most the first titleBytes bytes
    bool minimised = false;  // ICCCM IconicState or _NET_WM_STATE_HIDDEN
};

class X11Desktop {
public:
    // display: an X display name such as ":1"; empty uses $DISPLAY. Without a reachable
    // display the object is not connected and finds no window.
    explicit X11Desktop(const std::string& display = {});
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // The window manager's _NET_CLIENT_LIST in its order; empty without a window manager
    // that keeps one. Windows that vanish while being read are left out.
    std::vector<DesktopWindow> clientWindows(std::size_t titleBytes);

    // Asks the window manager to map (de-iconify) the window.
    bool restore(DesktopWindowId window);
    // Asks the window manager to raise and focus the window (_NET_ACTIVE_WINDOW, as a
    // direct user action).
    bool activate(DesktopWindowId window);

private:
    std::uint32_t atom(const char* name);
    bool finishRequests();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
};

}  // namespace tdv::platform
