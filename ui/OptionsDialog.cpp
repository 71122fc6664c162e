/*
 * Edits the shared settings store through a form and either commits the result or puts the saved
 * settings back. The constructor reads the saved settings, takes a snapshot for comparison and
 * fills the controls. The radio buttons and four of the edits then write to the store at once,
 * while the other controls are read only when accept() runs. accept() checks the texts, stores
 * them and compares; it then stays open, closes through restoreSaved(), or settles the member
 * identity and closes as Accepted. Messages and the member check run with the store's lock
 * released.
 */
#include "ui/OptionsDialog.h"

#include "ui_OptionsDialog.h"

#include "core/History.h"
#include "platform/Deployment.h"
#include "platform/Sync.h"
#include "ui/AppIcon.h"
#include "ui/QtText.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>

#include <array>

namespace tdv::ui {

namespace {

constexpr const char* SessionBusyText = "Please wait a moment, while the initialization process completes.";
constexpr const char* NotVerifiedText =
    "Sorry, your TolvID and Password could not be verified.\nUsing 'Visitor' instead.";
constexpr const char* AllFilesWarningText =
    "WARNING:\nAny folders that you select here\nwill have all files shared, except\nfor those types you exclude "
    "below.";
constexpr const char* RefreshLibraryText = "Tolvane Dovrel will rescan your\nshared folders and rebuild its library";
// settleIdentityAndWrite() treats this ID and an empty one alike, as a guest who needs no check.
constexpr const char* GuestMemberId = "Visitor";

// The first item that begins with `text`, ignoring case; -1 when none does.
int firstItemBeginningWith(const QComboBox* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
    // Passed on to setCurrentIndex(), -1 leaves the combo with nothing selected, a case accept()
    // handles.
    return -1;
}

// The transfer limit a connection type suggests.
QString suggestedLimit(const QString& connectionType) {
    if (connectionType == QStringLiteral("ISDN")) return QStringLiteral("2");
    if (connectionType == QStringLiteral("DSL") || connectionType == QStringLiteral("Cable")) return QStringLiteral("3");
    if (connectionType == QStringLiteral("T1") || connectionType == QStringLiteral("T3")) return QStringLiteral("4");
    // Every other type gets 1, including the empty text that stands for no selection.
    return QStringLiteral("1");
}

// The chosen file's extension without its dot; empty when its name has none.
std::string extensionOf(const std::string& path) {
    // Only the part after the last slash is searched, so a dot in a folder's name does not count:
    // "/a.b/song" gives an empty text and "/a.b/x.tar.gz" gives "gz".
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string trimmedText(const QLineEdit* edit) { return localBytes(edit->text().trimmed()); }

// Shows a setting in its edit from the beginning, as a long folder list reads best.
void showText(QLineEdit* edit, const std::string& value) {
    edit->setText(localText(value));
    // setText() leaves the cursor at the end, which would scroll a long value to its tail.
    edit->setCursorPosition(0);
}

}  // namespace

OptionsDialog::OptionsDialog(core::SettingsStore& store, core::MenuActions& actions, QWidget* parent,
                         OptionsPickers& pickers)
    : QDialog(parent), ui_(std::make_unique<Ui::OptionsDialog>()), store_(store), actions_(actions), pickers_(pickers) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    fitToForm();
    setWindowIcon(appIcon());

    // clicked comes only from the user's action and not from setChecked(), so the setters can set
    // these buttons without calling themselves again.
    connect(ui_->askRadio, &QRadioButton::clicked, this, [this] { setAlwaysAsk(true); });
    connect(ui_->alwaysSaveRadio, &QRadioButton::clicked, this, [this] { setAlwaysAsk(false); });
    connect(ui_->shareAllRadio, &QRadioButton::clicked, this, [this] { setShareAll(true); });
    connect(ui_->shareListedRadio, &QRadioButton::clicked, this, [this] { setShareAll(false); });
    // Each edit is paired with the settings field it writes, so one handler serves all four. The
    // member ID and password are left out: they reach the store only through accept(), after
    // validation.
    const std::pair<QLineEdit*, std::string core::Settings::*> liveEdits[] = {
        {ui_->sharedFoldersEdit, &core::Settings::UloadDir},
        {ui_->downloadFolderEdit, &core::Settings::DloadDir},
        {ui_->allFilesFoldersEdit, &core::Settings::UloadAllDir},
        {ui_->excludedTypesEdit, &core::Settings::UloadAllDirTypes},
    };
    for (const auto& [edit, field] : liveEdits)
        connect(edit, &QLineEdit::textChanged, this, [this, f = field](const QString& text) { copyEditText(f, text); });
    // Only the user's choice suggests a limit; loading the settings selects without it.
    connect(ui_->connectionCombo, &QComboBox::activated, this, &OptionsDialog::onConnectionChosen);
    connect(ui_->changeDownloadFolderButton, &QPushButton::clicked, this, &OptionsDialog::onChangeDownloadFolder);
    connect(ui_->addSharedFolderButton, &QPushButton::clicked, this, &OptionsDialog::onAddSharedFolder);
    connect(ui_->addAllFilesFolderButton, &QPushButton::clicked, this, &OptionsDialog::onAddAllFilesFolder);
    connect(ui_->addExcludedTypeButton, &QPushButton::clicked, this, &OptionsDialog::onAddExcludedType);
    connect(ui_->refreshLibraryButton, &QPushButton::clicked, this, &OptionsDialog::onRefreshLibrary);
    connect(ui_->okButton, &QPushButton::clicked, this, &OptionsDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &OptionsDialog::reject);

    {
        // OK compares against the settings as they are now.
        platform::LockGuard guard(store_.lock());
        // Reading comes before the snapshot, so that the snapshot holds the saved settings and not
        // a leftover working copy.
        store_.ReadRegistrySettings();
        store_.SnapshotSettings();
    }
    // Called after the guard's scope has ended, because it takes the store's lock itself.
    loadControls();
}

void OptionsDialog::fitToForm() {
    // The form's size is the default, grown to what its texts need; on a screen too small
    // for it (a laptop at 2x) the form scrolls inside the dialog instead of running off it.
    QWidget* form = ui_->formContent;
    // A few pixels spare: the form's hint settles only once it has been laid out at its width.
    QSize wanted = size().expandedTo(form->sizeHint() + QSize(8, 8));
    // With 1366 by 728 available, the size is capped at 1350 by 680. Without a primary screen
    // there is no cap.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableGeometry().size() - QSize(16, 48));  // room for the frame
    resize(wanted);
}

void OptionsDialog::showEvent(QShowEvent* event) {
    // Once polished by its style the form knows the room its texts need.
    if (!fitted_) {
        // Fitting happens on the first show only, so a size the user has chosen since then
        // survives a hide and show.
        fitted_ = true;
        fitToForm();
    }
    QDialog::showEvent(event);
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::loadControls() {
    core::Settings s;
    {
        platform::LockGuard guard(store_.lock());
        // Copied, so that the guard is gone before the controls are filled: the two setters below
        // go back into the store through update().
        s = store_.settings;
    }
    setShareAll(s.ShareAll);
    setAlwaysAsk(s.AlwaysAsk);

    ui_->autoConnectCheck->setChecked(s.LoadWithWindows);
    ui_->chatAcceptCheck->setChecked(s.ChatAccept);
    ui_->videoCheck->setChecked(s.Video);
    ui_->mp3sCheck->setChecked(s.MP3s);
    ui_->picturesCheck->setChecked(s.Images);
    ui_->otherMediaCheck->setChecked(s.Sounds);

    // The edits show the settings; only what the user types is copied back.
    const std::pair<QLineEdit*, const std::string*> texts[] = {
        {ui_->sharedFoldersEdit, &s.UloadDir},
        {ui_->allFilesFoldersEdit, &s.UloadAllDir},
        {ui_->excludedTypesEdit, &s.UloadAllDirTypes},
        {ui_->downloadFolderEdit, &s.DloadDir},
        {ui_->memberIdEdit, &s.TolverID},
        {ui_->passwordEdit, &s.TolverPW},  // in clear, shown masked
    };
    for (const auto& [edit, value] : texts) {
        const QSignalBlocker quiet(edit);
        showText(edit, *value);
    }

    // A saved type that no item begins with leaves the combo without a selection.
    ui_->connectionCombo->setCurrentIndex(firstItemBeginningWith(ui_->connectionCombo, localText(s.ConnType)));
    ui_->limitCombo->setCurrentIndex(firstItemBeginningWith(ui_->limitCombo, QString::number(s.SimulX)));
}

// Changes the setting and the controls together so that they cannot disagree; both the radio
// buttons and loadControls() go through here. The download folder can be edited only while asking
// is off.
void OptionsDialog::setAlwaysAsk(bool on) {
    store_.update([on](core::SettingsStore& st) { st.settings.AlwaysAsk = on; });
    ui_->askRadio->setChecked(on);
    ui_->alwaysSaveRadio->setChecked(!on);
    ui_->downloadFolderEdit->setEnabled(!on);
    ui_->changeDownloadFolderButton->setEnabled(!on);
}

// Works like setAlwaysAsk(). Sharing everything disables the folder list but leaves its text in
// place; the stored list is emptied only when accept() saves.
void OptionsDialog::setShareAll(bool on) {
    store_.update([on](core::SettingsStore& st) { st.settings.ShareAll = on; });
    ui_->shareAllRadio->setChecked(on);
    ui_->shareListedRadio->setChecked(!on);
    ui_->sharedFoldersEdit->setEnabled(!on);
    ui_->addSharedFolderButton->setEnabled(!on);
}

void OptionsDialog::copyEditText(std::string core::Settings::*field, const QString& text) {
    // Converted first, so the work inside update() is a plain assignment.
    const std::string bytes = localBytes(text);
    store_.update([&](core::SettingsStore& st) { st.settings.*field = bytes; });
}

void OptionsDialog::onConnectionChosen(int index) {
    const QString type = index < 0 ? QString() : ui_->connectionCombo->itemText(index);
    // findText() compares the whole item text, unlike firstItemBeginningWith(), so the limit combo
    // needs items that read exactly "1" to "4"; otherwise the selection is cleared.
    ui_->limitCombo->setCurrentIndex(ui_->limitCombo->findText(suggestedLimit(type)));
}

void OptionsDialog::appendToList(std::string core::Settings::*field, QLineEdit* edit, const std::string& entry,
                               const std::string& firstPrefix, const std::string& separator) {
    std::string list;
    store_.update([&](core::SettingsStore& st) {
        std::string& value = st.settings.*field;
        // The prefix is used for the first entry and the separator for later ones. With "." and ";
        // ." an empty list given "mp3" becomes ".mp3", and adding "txt" then makes it ".mp3;
        // .txt".
        value = value.empty() ? firstPrefix + entry : value + separator + entry;
        list = value;
    });
    // This emits textChanged too, so copyEditText() stores the shown text once more. It must stay
    // outside the update() above, since that handler calls update() itself.
    showText(edit, list);
}

void OptionsDialog::onChangeDownloadFolder() {
    const auto folder = pickers_.pickFolder(this);
    // The store is touched only after a folder was chosen, so cancelling changes nothing.
    if (!folder) return;
    store_.update([&](core::SettingsStore& st) { st.settings.DloadDir = *folder; });
    showText(ui_->downloadFolderEdit, *folder);
}

void OptionsDialog::onAddSharedFolder() {
    const auto folder = pickers_.pickFolder(this);
    if (folder) appendToList(&core::Settings::UloadDir, ui_->sharedFoldersEdit, *folder, "", "; ");
}

void OptionsDialog::onAddAllFilesFolder() {
    // The warning comes before the picker. Any answer but OK stops here, including the Cancel that
    // ask() gives when there are no prompts.
    if (ask(AllFilesWarningText, core::MsgIcon::Warning, core::MsgButtons::OkCancel) != core::MsgAnswer::Ok) return;
    const auto folder = pickers_.pickFolder(this);
    if (folder) appendToList(&core::Settings::UloadAllDir, ui_->allFilesFoldersEdit, *folder, "", "; ");
}

void OptionsDialog::onAddExcludedType() {
    const auto file = pickers_.pickFile(this);
    // The picked file serves only as an example of its type: its extension is added, not its path.
    if (file) appendToList(&core::Settings::UloadAllDirTypes, ui_->excludedTypesEdit, extensionOf(*file), ".", "; .");
}

void OptionsDialog::onRefreshLibrary() {
    if (ask(RefreshLibraryText, core::MsgIcon::Information, core::MsgButtons::OkCancel) != core::MsgAnswer::Ok) return;
    // Set before the busy test, as the early return below would otherwise lose the request.
    store_.LibraryRebuild = true;
    // A hand-off now would run a second session routine beside the busy one; the flag
    // waits for the next rebuild, and the user may press again once the session is done.
    if (actions_.sessionBusy()) {
        ask(SessionBusyText, core::MsgIcon::None, core::MsgButtons::Ok);
        return;
    }
    actions_.sendNewOptions();
}

core::MsgAnswer OptionsDialog::ask(const std::string& text, core::MsgIcon icon, core::MsgButtons buttons) {
    core::Prompts* prompts = core::prompts();
    // With nobody to ask, a plain notice counts as read and a question as refused, so no step that
    // needs consent goes ahead.
    if (!prompts) return buttons == core::MsgButtons::Ok ? core::MsgAnswer::Ok : core::MsgAnswer::Cancel;
    return prompts->messageBox(text, icon, buttons);
}

void OptionsDialog::accept() {
    // The store keeps at most 511 bytes of a value and 31 of a password; a longer text
    // would be cut unseen on its way to the registry, so it is refused before anything changes.
    struct Edited {
        QLineEdit* edit;
        core::SettingIndex index;
        std::string core::Settings::*field;
        // Filled by the checking loop and written to the store only once all six texts have
        // passed.
        std::string text;
    };
    std::array<Edited, 6> edited = {{
        {ui_->downloadFolderEdit, core::kDloadDir, &core::Settings::DloadDir, {}},
        {ui_->sharedFoldersEdit, core::kUloadDir, &core::Settings::UloadDir, {}},
        {ui_->allFilesFoldersEdit, core::kUloadAllDir, &core::Settings::UloadAllDir, {}},
        {ui_->excludedTypesEdit, core::kUloadAllDirTypes, &core::Settings::UloadAllDirTypes, {}},
        {ui_->memberIdEdit, core::kTolverID, &core::Settings::TolverID, {}},
        {ui_->passwordEdit, core::kTolverPW, &core::Settings::TolverPW, {}},
    }};
    for (Edited& e : edited) {
        e.text = trimmedText(e.edit);
        const std::string error = core::validateSettingInput(e.index, e.text);
        if (!error.empty()) {
            ask(error, core::MsgIcon::Warning, core::MsgButtons::Ok);
            // Checking stops at the first refused text; the dialog stays open with the cursor in
            // that edit.
            e.edit->setFocus();
            return;
        }
    }
    const int connection = ui_->connectionCombo->currentIndex();
    // With nothing selected, the first item's text is saved as the connection type.
    const std::string connType = localBytes(ui_->connectionCombo->itemText(connection < 0 ? 0 : connection));
    const int limit = ui_->limitCombo->currentIndex();

    bool changed = false;
    bool tellService = false;
    bool chatChanged = false;
    {
        // One hold of the lock covers storing, comparing and saving, so other users of the lock
        // never see half of the new values. The outcome is kept in locals for the steps after its
        // release.
        platform::LockGuard guard(store_.lock());
        core::Settings& s = store_.settings;
        for (const Edited& e : edited) s.*e.field = e.text;
        s.ConnType = connType;
        // The index stands for the limit: index 0 saves 1, index 3 saves 4, and no selection saves
        // 1. The combo's items must therefore run 1, 2, 3 and so on, because loadControls() finds
        // the item by its number.
        s.SimulX = limit < 0 ? 1 : limit + 1;
        s.MP3s = ui_->mp3sCheck->isChecked();
        s.Sounds = ui_->otherMediaCheck->isChecked();
        s.Images = ui_->picturesCheck->isChecked();
        s.Video = ui_->videoCheck->isChecked();
        s.ChatAccept = ui_->chatAcceptCheck->isChecked();
        s.LoadWithWindows = ui_->autoConnectCheck->isChecked();
        changed = store_.CompareSettings();
        // An owed hand-off counts even when this comparison finds no difference.
        tellService = store_.TellService || handOffOwed_;
        chatChanged = store_.ChatChanged;
        if (changed || handOffOwed_) {
            // Done after CompareSettings(), so emptying the list does not itself count as a change
            // in this comparison.
            if (s.ShareAll) s.UloadDir.clear();  // the derivation shares every drive
            store_.SaveSettings();
        }
        store_.publish();
    }
    if (!changed && !handOffOwed_) {
        restoreSaved();
        return;
    }
    if (!tellService) {
        if (chatChanged) actions_.sendAcceptChat();
        // The changes went through SaveSettings() above, yet the dialog ends as Rejected: the
        // opener acts on Accepted only, and the service has nothing to hear. A chat change has its
        // own call.
        restoreSaved();
        return;
    }
    if (actions_.sessionBusy()) {
        // The dialog stays open. The next OK gets back to the busy test even if nothing was edited
        // since, because this flag passes both early exits above.
        handOffOwed_ = true;
        ask(SessionBusyText, core::MsgIcon::None, core::MsgButtons::Ok);
        return;
    }
    handOffOwed_ = false;
    settleIdentityAndWrite();
    // Calls done() directly, since accept() is this very function. restoreSaved() is not used
    // here, as it would end the dialog as Rejected.
    QDialog::done(QDialog::Accepted);
}

// Decides which identity is written: the entered member if checkMemberId() confirms it, otherwise
// the guest. The lock is taken in short pieces, so neither the check nor the message holds up
// other users of the store.
void OptionsDialog::settleIdentityAndWrite() {
    std::string rememberedId;
    std::string rememberedPassword;
    {
        platform::LockGuard guard(store_.lock());
        rememberedId = store_.settings.TolverID;
        rememberedPassword = store_.settings.TolverPW;
    }
    std::string id = rememberedId;
    std::string password = rememberedPassword;
    // The comparison is case-sensitive: "visitor" is checked as a member's ID.
    bool guest = id.empty() || id == GuestMemberId;
    bool notVerified = false;
    if (!guest) {
        password = trimmedText(ui_->passwordEdit);
        // An empty password fails without a check being made, and the user is told as for a
        // refused one.
        notVerified = password.empty();
        if (!notVerified) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);  // the check holds the window up
            notVerified = !actions_.checkMemberId(id, password);
            // Qt stacks override cursors, so each one set needs its restore; without it the whole
            // application would keep the wait cursor.
            QGuiApplication::restoreOverrideCursor();
        }
        // A failed check falls back to the guest but leaves notVerified set, so the message
        // appears only for a member who failed and not for someone who chose to be a guest.
        guest = notVerified;
    }
    if (guest) {
        id = GuestMemberId;
        password = platform::deployment()->GuestPassword;
    }
    store_.update([&](core::SettingsStore& st) {
        st.settings.TolverID = id;
        st.settings.TolverPW = password;
    });
    if (notVerified) ask(NotVerifiedText, core::MsgIcon::None, core::MsgButtons::Ok);

    platform::LockGuard guard(store_.lock());
    // The identity in the store now differs from the one accept() saved, so the snapshot is taken
    // again to include it.
    if (id != rememberedId || password != rememberedPassword) store_.SnapshotSettings();
    store_.DeriveSettings();
    store_.ParseExcludedTypes();
    // Written last, when the identity is settled and the derivation has run.
    store_.WriteRegistrySettings();
}

void OptionsDialog::reject() {
    // restoreSaved() ends the dialog itself, so QDialog::reject() is not called as well.
    restoreSaved();
}

void OptionsDialog::restoreSaved() {
    {
        // The live controls have already changed the store, so closing alone would leave those
        // edits in force. The guard ends before done(), so that whatever reacts to the closing can
        // take the lock.
        platform::LockGuard guard(store_.lock());
        store_.ReadRegistrySettings();
        store_.ApplySnapshot();
        store_.DeriveSettings();
        store_.ParseExcludedTypes();
    }
    QDialog::done(QDialog::Rejected);
}

// The returned function keeps a reference to `actions`, which must outlive it. It blocks in exec()
// until the dialog ends and ignores the result, so an Accepted dialog starts nothing here.
std::function<void()> firstRunOptionsDialog(core::MenuActions& actions) {
    return [&actions] {
        OptionsDialog dialog(core::appSettings(), actions);
        dialog.exec();
    };
}

}  // namespace tdv::ui
