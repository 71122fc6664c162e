#pragma once
// Keeps Qt's own notices about what the display platform cannot do off the terminal:
// without a window system (the offscreen platform) every raise() and the tray icon make
// Qt warn, and those lines would bury the history log the terminal shows.
#include <QString>
#include <QtGlobal>

namespace tdv::ui {

// True for the messages the filter drops: Qt's warnings that the platform plugin lacks a
// window operation, that the notification-area signal the tray icon listens for is
// missing, or that the session names no runtime folder.
bool isPlatformLimitationNotice(QtMsgType type, const QString& text);

// Puts the filter in front of the message handler in place; every other message reaches it
// unchanged. Installing it again keeps the first handler behind it.
void installQtMessageFilter();

}  // namespace tdv::ui
