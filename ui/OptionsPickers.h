#pragma once
// The pickers the options dialog asks for folders and files. The dialog gets them as
// an interface so that tests can answer for the user.
#include <optional>
#include <string>

class QWidget;

namespace tdv::ui {

class OptionsPickers {
public:
    virtual ~OptionsPickers() = default;
    // The folder picker (owned by `owner`); nothing when the user cancelled.
    virtual std::optional<std::string> pickFolder(QWidget* owner) = 0;
    // The file-open dialog; the chosen file's path, nothing when cancelled.
    virtual std::optional<std::string> pickFile(QWidget* owner) = 0;
};

// FolderPicker and the system's file-open dialog.
OptionsPickers& systemPickers();

}  // namespace tdv::ui
