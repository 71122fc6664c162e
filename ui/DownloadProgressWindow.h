#pragma once
// The download progress window, opened for a download that starts while the main window
// is hidden: the frame "Downloading" around the current-download view, first placed at
// 0,0 with 400 by 400 pixels and then fitted to the view. It can be moved, minimised and
// closed, not maximised or resized; it is deleted when it closes.
#include "ui/HeldSong.h"

#include <QWidget>

namespace tdv::ui {

class CQorvinView;

class CMainFrame final : public QWidget {
    Q_OBJECT
public:
    CMainFrame();
    CQorvinView& view() const { return *view_; }

private:
    CQorvinView* view_;
};

// Opens the progress window bound to a record and shows it; GUI thread. Its view's
// observer is registered by whoever posts the opening (see mp3dCurSongObserver::follow).
class mp3dDlProcress {
public:
    static CMainFrame* open(HeldSong record);
};

}  // namespace tdv::ui
