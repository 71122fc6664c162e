#pragma once
// The program's icon, used for the windows and the notification-area icon.
#include <QIcon>
#include <QImage>

namespace tdv::ui {

QIcon appIcon();

// The icon drawn at size x size pixels; also the source of the icon files installed for
// the desktop, so the menu and the windows show the same picture.
QImage appIconImage(int size);

}  // namespace tdv::ui
