#pragma once
// The chat room's browser window on the desktop.
#include "service/chat/ChatNeeds.h"

#include <cstddef>
#include <string>
#include <utility>

namespace tdv::service {

// Titles are compared on their first 79 bytes.
inline constexpr std::size_t ChatTitleBytes = 79;

// Whether a window title (its first 79 bytes) begins with ChatWindowTitle, case ignored.
bool isChatWindowTitle(const std::string& title);

// Looks through the window manager's client list of the X11 display. Where there is no
// display (a Wayland-only or headless session) nothing is found, and the room opens in
// the browser.
class DesktopChatWindows final : public ChatWindowFinder {
public:
    explicit DesktopChatWindows(std::string display = {}) : display_(std::move(display)) {}
    std::optional<Window> FindChatWindow() override;
    void bringToFront(Window window) override;

private:
    std::string display_;  // empty: $DISPLAY
};

}  // namespace tdv::service
