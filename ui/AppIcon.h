#pragma once
// The program's icon, used for the windows and the notification-area icon.
#include <QIcon>

namespace tdv::ui {

QIcon appIcon();

}  // namespace tdv::ui
