/*
 * Answers the options dialog's requests with modal pickers that live for one call. Both turn a
 * cancelled pick into nullopt and a chosen path into local 8-bit bytes.
 */
#include "ui/OptionsPickers.h"

#include "ui/FolderPicker.h"
#include "ui/QtText.h"

#include <QFileDialog>

namespace tdv::ui {

namespace {

class SystemPickers final : public OptionsPickers {
public:
    std::optional<std::string> pickFolder(QWidget* owner) override {
        FolderPicker picker(owner);
        picker.exec();
        return picker.chosenFolder();
    }
    std::optional<std::string> pickFile(QWidget* owner) override {
        const QString file = QFileDialog::getOpenFileName(owner);
        // getOpenFileName reports a cancel as an empty string.
        if (file.isEmpty()) return std::nullopt;
        return localBytes(file);
    }
};

}  // namespace

OptionsPickers& systemPickers() {
    static SystemPickers pickers;
    return pickers;
}

}  // namespace tdv::ui
