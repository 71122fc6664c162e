#pragma once
// The save-as prompt of a download: a file dialog in save mode that starts at the record's
// file name, filters by the media filter text, and carries the check box "Don't ask me
// again" in place of the system dialog's read-only box. It has no owner and stays on top.
// It opens in the folder it is given and does not ask about replacing a file itself: the
// download's own overwrite prompt decides that, with Resume where it is possible.
#include <QFileDialog>
#include <QStringList>

#include <string>

class QCheckBox;

namespace tdv::ui {

inline constexpr const char* DontAskAgainText = "Don't ask me again";

class SaveAsDialog final : public QFileDialog {
    Q_OBJECT
public:
    // filter: "Description|patterns|...|" pairs, ";" between patterns, "||" at the end.
    SaveAsDialog(const std::string& fileName, const std::string& filter, const QString& startFolder);

    std::string chosenPath() const;  // the full path, once accepted
    bool dontAskAgain() const;
    QCheckBox& dontAskAgainBox() const { return *dontAskAgain_; }

    // The filter text as the dialog's name filters: "Description (pattern pattern)".
    static QStringList qtNameFilters(const std::string& filter);

private:
    QCheckBox* dontAskAgain_;
};

}  // namespace tdv::ui
