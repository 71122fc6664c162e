#pragma once
// The download progress window's frame: "Downloading" around the current-download view,
// first placed at 0,0 with 400 by 400 pixels and then fitted to the view. It can be moved,
// minimised and closed, not maximised or resized; it is deleted when it closes.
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
