#pragma once
// The options dialog: all sixteen settings, the folder and file pickers, the member
// check and Refresh Library. While it is open its radio buttons and folder edits change
// the store's working copy at once; OK saves, and ends the dialog Accepted when the
// service must hear of the change (the opener then starts SendNewOptions); Cancel puts
// back what is saved.
#include "core/Settings.h"
#include "core/UiInterfaces.h"
#include "ui/OptionsPickers.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QLineEdit;

namespace Ui {
class OptionsDialog;
}

namespace tdv::ui {

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(core::SettingsStore& store, core::MenuActions& actions, QWidget* parent = nullptr,
                OptionsPickers& pickers = systemPickers());
    ~OptionsDialog() override;

    void accept() override;  // OK
    void reject() override;  // Cancel, Escape and the close button

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitToForm();
    bool fitted_ = false;
    void loadControls();
    void setAlwaysAsk(bool on);
    void setShareAll(bool on);
    void copyEditText(std::string core::Settings::*field, const QString& text);
    void onConnectionChosen(int index);
    void onChangeDownloadFolder();
    void onAddSharedFolder();
    void onAddAllFilesFolder();
    void onAddExcludedType();
    void onRefreshLibrary();
    // Appends to a list setting and shows the result in its edit.
    void appendToList(std::string core::Settings::*field, QLineEdit* edit, const std::string& entry,
                      const std::string& firstPrefix, const std::string& separator);
    // Cancel's steps: the saved settings back into the working copy, derived again.
    void restoreSaved();
    // Steps 9 to 12 of OK: the member identity checked and the settings derived and written.
    void settleIdentityAndWrite();
    core::MsgAnswer ask(const std::string& text, core::MsgIcon icon, core::MsgButtons buttons);

    std::unique_ptr<Ui::OptionsDialog> ui_;
    core::SettingsStore& store_;
    core::MenuActions& actions_;
    OptionsPickers& pickers_;
    // An OK that the busy session held back saved the settings, so the next OK finds
    // nothing changed; this keeps the service's part owed until an OK can give it.
    bool handOffOwed_ = false;
};

// The options dialog as the first run's settings load shows it (SettingsEnvironment::
// showOptionsDialog), on the process's settings store.
std::function<void()> firstRunOptionsDialog(core::MenuActions& actions);

}  // namespace tdv::ui
