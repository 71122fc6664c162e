#pragma once
// The transfer list's small images, 16 pixels wide, by their index in the list's image list.
#include <QIcon>

namespace tdv::ui {

enum class TransferImage { DownloadArrow = 0, UploadArrow = 1, Hourglass = 2 };

QIcon transferImage(TransferImage image);

}  // namespace tdv::ui
