#include "service/chat/ChatWindows.h"

#include "platform/X11Windows.h"
#include "service/chat/Chat.h"

#include <cstring>

namespace tdv::service {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool isChatWindowTitle(const std::string& title) {
    const std::string head = title.substr(0, ChatTitleBytes);
    const std::size_t n = std::strlen(ChatWindowTitle);
    if (head.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lowerAscii(head[i]) != lowerAscii(ChatWindowTitle[i])) return false;
    return true;
}

std::optional<ChatWindowFinder::Window> DesktopChatWindows::FindChatWindow() {
    platform::X11Desktop desktop(display_);
    for (const platform::DesktopWindow& w : desktop.clientWindows(ChatTitleBytes)) {
        if (!isChatWindowTitle(w.title)) continue;
        if (w.minimised) desktop.restore(w.id);
        desktop.activate(w.id);
        return w.id;
    }
    return std::nullopt;
}

void DesktopChatWindows::bringToFront(Window window) { platform::X11Desktop(display_).activate(window); }

}  // namespace tdv::service
