#pragma once
// The download progress window's frame: "Downloading" around the current-download view,
// opened at the view's size in the middle of the screen. It can be moved, minimised, closed
// and widened, not maximised; it is deleted when it closes.
#include <QWidget>

namespace tdv::ui {

class CurrentDownloadView;

class DownloadProgressFrame final : public QWidget {
    Q_OBJECT
public:
    DownloadProgressFrame();
    CurrentDownloadView& view() const { return *view_; }

private:
    CurrentDownloadView* view_;
};

}  // namespace tdv::ui
