#pragma once
#include "support/NoMenuActions.h"
// The options dialog on a settings store of its own (a temporary registry and program
// folder), with the window's actions, the message boxes and the pickers scripted.
#include "core/History.h"
#include "core/Scrambler.h"
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "platform/RegistryStore.h"
#include "support/FakeUi.h"
#include "support/ScopedDeployment.h"
#include "support/TempDir.h"
#include "ui/OptionsPickers.h"
#include "ui/OptionsDialog.h"
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tdv::test {

// Serves both as the deployment's guest password and as the saved TolverPW, so the default saved
// settings describe a Visitor whose password matches.
inline constexpr const char* TestGuestPassword = "guestpw";
inline constexpr const char* SessionBusyText = "Please wait a moment, while the initialization process completes.";
inline constexpr const char* NotVerifiedText =
    "Sorry, your TolvID and Password could not be verified.\nUsing 'Visitor' instead.";

// What the window's commands reach, recorded; GUI thread only.
class FakeMenuActions : public NoMenuActions {
public:
    void openStartPage() override { ++startPages; }
    void exitProgram(bool) override { ++exits; }
    void sendNewOptions() override { ++newOptions; }
    bool sessionBusy() override { return busy; }
    // The pair is recorded before the answer is worked out, so refused checks are counted too.
    // With no check function set, every pair is accepted.
    bool checkMemberId(const std::string& id, const std::string& password) override {
        checks.emplace_back(id, password);
        return check ? check(id, password) : true;
    }
    void sendAcceptChat() override { ++acceptChats; }

    int startPages = 0;
    int exits = 0;
    int newOptions = 0;
    int acceptChats = 0;
    // Returned as it stands by sessionBusy; a test sets it to play a session that is still
    // starting.
    bool busy = false;
    // May stay empty: checkMemberId tests it first, because calling an empty std::function throws.
    std::function<bool(const std::string&, const std::string&)> check;
    std::vector<std::pair<std::string, std::string>> checks;
};

// Answers for the folder picker and the file-open dialog, in order; nothing (cancelled)
// once they run out.
class FakePickers : public ui::OptionsPickers {
public:
    std::optional<std::string> pickFolder(QWidget* owner) override {
        // Counted even when no answer is left, so a test can tell a cancelled ask from one that
        // never happened.
        ++folderAsks;
        owners.push_back(owner);
        return next(folders);
    }
    std::optional<std::string> pickFile(QWidget* owner) override {
        ++fileAsks;
        owners.push_back(owner);
        return next(files);
    }
    // An empty entry scripts a cancel between answers: with {nullopt, "/a"} the first ask is
    // cancelled, the second gives "/a" and the third is cancelled again because the queue has run
    // out.
    std::deque<std::optional<std::string>> folders;
    std::deque<std::optional<std::string>> files;
    int folderAsks = 0;
    int fileAsks = 0;
    // Shared by both pickers, in the order of the calls.
    std::vector<QWidget*> owners;

private:
    static std::optional<std::string> next(std::deque<std::optional<std::string>>& answers) {
        if (answers.empty()) return std::nullopt;
        // A copy, since pop_front destroys the element that front() refers to.
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The dialog's control of that role.
template <class T>
T* child(QWidget& dialog, const char* name) {
    // The search goes through the whole widget tree and matches type and object name together, so
    // a right name with the wrong T also gives null.
    T* w = dialog.findChild<T*>(QString::fromLatin1(name));
    // ASSERT_NE would not compile here, as it returns without a value; the failure is recorded and
    // null is still returned.
    EXPECT_NE(w, nullptr) << name;
    return w;
}
// QAbstractButton::click does nothing on a disabled button, so a test that clicks one sees no
// effect.
inline void click(QWidget& dialog, const char* name) { child<QAbstractButton>(dialog, name)->click(); }
// setText raises textChanged but not textEdited, which Qt keeps for typing by the user.
inline void type(QWidget& dialog, const char* edit, const QString& text) { child<QLineEdit>(dialog, edit)->setText(text); }
// Chooses an item as the user does (the choice's own signal included).
inline void choose(QWidget& dialog, const char* list, const QString& item) {
    auto* combo = child<QComboBox>(dialog, list);
    const int index = combo->findText(item);
    // Leaves only this helper, not the calling test, when the item is missing; findText gives -1
    // then.
    ASSERT_GE(index, 0) << item.toStdString();
    combo->setCurrentIndex(index);
    // setCurrentIndex raises currentIndexChanged at most; activated comes only from user
    // interaction, so it is raised by hand for slots that listen to it.
    emit combo->activated(index);
}
inline bool checked(QWidget& dialog, const char* name) { return child<QAbstractButton>(dialog, name)->isChecked(); }
inline QString editText(QWidget& dialog, const char* name) { return child<QLineEdit>(dialog, name)->text(); }
inline QString choice(QWidget& dialog, const char* name) { return child<QComboBox>(dialog, name)->currentText(); }

class OptionsTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        deployment.change([](platform::Deployment& d) { d.GuestPassword = TestGuestPassword; });
        downloads = dir.path() + "/downloads";
        std::filesystem::create_directories(dir.path() + "/home");
        std::filesystem::create_directories(downloads);
        env.programFolder = dir.path() + "/home";
        env.registryRoot = dir.path() + "/registry";
        env.driveList = [] { return std::vector<std::string>{"/", "/mnt/data"}; };
        env.session = &sessionValues;
        core::setPrompts(&prompts);
    }
    void TearDown() override {
        core::setPrompts(nullptr);
        core::setAppSettings(nullptr);
    }

    // The registry a returning user has, with `changes` over it (TolverPW in clear). The
    // shared folders hold the download folder already, as every save after a derivation does.
    std::map<std::string, std::string> savedSettings(const std::map<std::string, std::string>& changes = {}) const {
        std::map<std::string, std::string> v = {
            {"ConnType", "DSL"},       {"DloadDir", downloads},  {"UloadDir", "/music; " + downloads},
            {"TolverID", "Visitor"},   {"TolverPW", TestGuestPassword},
            {"AlwaysAsk", "0"},        {"ShareAll", "0"},        {"MP3s", "1"},
            {"Sounds", "1"},           {"Images", "0"},          {"Video", "1"},
            {"SimulX", "3"},           {"ChatAccept", "1"},      {"LoadWithWindows", "1"},
            {"UloadAllDir", ""},       {"UloadAllDirTypes", ""},
        };
        // Replaces a default or adds a new name, so {"SimulX", "5"} turns the 3 into 5. A name
        // can't be removed this way, only given another value.
        for (const auto& [name, value] : changes) v[name] = value;
        return v;
    }

    // A store loaded the way start-up loads it, from a registry holding `values`.
    core::SettingsStore& loadStore(std::map<std::string, std::string> values) {
        // The same root that env hands to the store, so the store reads what is written here.
        platform::RegistryKey key(env.registryRoot, core::SettingsKeyPath);
        EXPECT_TRUE(key.create());
        EXPECT_TRUE(key.open());
        // The count check matters: operator[] alone would add an empty TolverPW to a registry
        // meant to have none.
        if (values.count("TolverPW")) values["TolverPW"] = core::encodePassword(values["TolverPW"]);
        EXPECT_TRUE(key.setAll(values));
        store = std::make_unique<core::SettingsStore>(env);
        store->LoadSettings();
        return *store;
    }

    // The dialog, shown, on the store.
    std::unique_ptr<ui::OptionsDialog> openDialog() {
        auto dialog = std::make_unique<ui::OptionsDialog>(*store, actions, nullptr, pickers);
        dialog->show();
        return dialog;
    }

    // The registry's values as stored, the password in clear.
    std::map<std::string, std::string> stored() const {
        platform::RegistryKey key(env.registryRoot, core::SettingsKeyPath);
        std::map<std::string, std::string> out;
        // A key that can't be opened gives an empty map, not a failure.
        if (!key.open()) return out;
        // Values that are absent stay out of the map, which keeps them distinct from values stored
        // as empty text.
        for (const char* name : core::SettingNames)
            if (auto v = key.get(name)) out[name] = *v;
        if (out.count("TolverPW")) out["TolverPW"] = core::decodePassword(out["TolverPW"]);
        return out;
    }

    // Returns a copy, so a result taken before a change in the dialog can be compared with one
    // taken after it.
    core::Settings working() const { return store->current()->settings; }

    ScopedDeployment deployment;
    TempDir dir;
    std::string downloads;
    core::SessionValues sessionValues;
    core::SettingsEnvironment env;
    std::unique_ptr<core::SettingsStore> store;
    FakeMenuActions actions;
    FakePickers pickers;
    FakePrompts prompts;
};

}  // namespace tdv::test
