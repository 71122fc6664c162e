// What OK, Cancel and Refresh Library hand on: the outcomes of comparing the settings,
// the session's hand-off while it is busy, the member check against the service, and
// the dialog's openings from the main window and the first run.
#include "OptionsTestEnv.h"
#include "platform/Socket.h"
#include "service/session/CheckMemberId.h"
#include "support/FakeService.h"
#include "ui/MainWindow.h"

#include <QMenu>

namespace tdv {
namespace {

using test::choose;
using test::click;
using test::OptionsTestBase;
using test::type;

class OptionsHandOffTest : public OptionsTestBase {
protected:
    void SetUp() override {
        OptionsTestBase::SetUp();
        loadStore(savedSettings());
        core::setAppSettings(store.get());
        window = new ui::MainWindow(/*trayAvailable=*/false, actions);
    }
    void TearDown() override {
        delete window.data();
        OptionsTestBase::TearDown();
    }

    // Options from the main window; `act` works the dialog once it is up and closes it.
    void runOptions(const std::function<void(ui::OptionsDialog&)>& act) {
        bool shown = false;
        test::whenModalShown<ui::OptionsDialog>([&](ui::OptionsDialog* dialog) {
            shown = true;
            act(*dialog);
        });
        window->OnOptions();
        EXPECT_TRUE(shown);
    }

    QPointer<ui::MainWindow> window;
};

struct OutcomeCase {
    const char* name;
    std::function<void(ui::OptionsDialog&)> change;
    int newOptions;
    int acceptChats;
    bool rebuild;
    std::map<std::string, std::string> stored;  // over the saved settings
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// a dump of the struct's bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class OptionsOutcomeTest : public OptionsHandOffTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(OptionsOutcomeTest, OkStartsTheHandOffOnlyWhenTheServiceMustKnow) {
    const OutcomeCase& c = GetParam();
    const auto before = stored();
    runOptions([&](ui::OptionsDialog& d) {
        c.change(d);
        if (d.isVisible()) click(d, "okButton");
    });
    EXPECT_EQ(actions.newOptions, c.newOptions);
    EXPECT_EQ(actions.acceptChats, c.acceptChats);
    EXPECT_EQ(store->LibraryRebuild.load(), c.rebuild);
    EXPECT_TRUE(actions.checks.empty()) << "the guest identity is never checked";
    auto expected = before;
    for (const auto& [name, value] : c.stored) expected[name] = value;
    EXPECT_EQ(stored(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OptionsOutcomeTest,
    ::testing::Values(
        OutcomeCase{"NothingChanged", [](ui::OptionsDialog&) {}, 0, 0, false, {}},
        OutcomeCase{"OnlyTheLimit", [](ui::OptionsDialog& d) { choose(d, "limitCombo", "5"); }, 0, 0, false,
                    {{"SimulX", "5"}}},
        OutcomeCase{"OnlyChatRequests", [](ui::OptionsDialog& d) { click(d, "chatAcceptCheck"); }, 0, 1, false,
                    {{"ChatAccept", "0"}}},
        OutcomeCase{"OnlyAutoConnect", [](ui::OptionsDialog& d) { click(d, "autoConnectCheck"); }, 0, 0, false,
                    {{"LoadWithWindows", "0"}}},
        OutcomeCase{"OnlyAskMe", [](ui::OptionsDialog& d) { click(d, "askRadio"); }, 0, 0, false,
                    {{"AlwaysAsk", "1"}}},
        OutcomeCase{"ConnectionType", [](ui::OptionsDialog& d) { choose(d, "connectionCombo", "T1"); }, 1, 0, false,
                    {{"ConnType", "T1"}, {"SimulX", "4"}}},
        // The early return of the comparison hides the chat change; the login carries it.
        OutcomeCase{"ConnectionTypeAndChat",
                    [](ui::OptionsDialog& d) {
                        choose(d, "connectionCombo", "56k");
                        click(d, "chatAcceptCheck");
                    },
                    1, 0, false, {{"ConnType", "56k"}, {"SimulX", "1"}, {"ChatAccept", "0"}}},
        OutcomeCase{"Video", [](ui::OptionsDialog& d) { click(d, "videoCheck"); }, 1, 0, true, {{"Video", "0"}}},
        OutcomeCase{"ExcludedTypes", [](ui::OptionsDialog& d) { type(d, "excludedTypesEdit", ".exe"); }, 1, 0, true,
                    {{"UloadAllDirTypes", ".exe"}}},
        OutcomeCase{"CancelAfterChanges",
                    [](ui::OptionsDialog& d) {
                        choose(d, "connectionCombo", "T3");
                        click(d, "videoCheck");
                        click(d, "cancelButton");
                    },
                    0, 0, false, {}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(OptionsHandOffTest, SharingAllFoldersStoresNoFolderListAndSharesEveryDrive) {
    runOptions([](ui::OptionsDialog& d) {
        click(d, "shareAllRadio");
        click(d, "okButton");
    });
    EXPECT_EQ(actions.newOptions, 1);
    EXPECT_EQ(stored().at("ShareAll"), "1");
    EXPECT_EQ(stored().at("UloadDir"), "");
    EXPECT_EQ(store->current()->SharedFolders, (std::vector<std::string>{"/", "/mnt/data", downloads}));
}

TEST_F(OptionsHandOffTest, TheButtonAndTheTrayMenuOpenOneDialog) {
    QAction* trayOptions = window->trayMenu()->actions()[2];
    ASSERT_EQ(trayOptions->text(), QStringLiteral("Options"));
    EXPECT_TRUE(trayOptions->isEnabled());
    int dialogs = 0;
    test::whenModalShown<ui::OptionsDialog>([&](ui::OptionsDialog* d) {
        window->OnOptions();  // the tray menu again, while the dialog is open
        dialogs = static_cast<int>(window->findChildren<ui::OptionsDialog*>().size());
        choose(*d, "connectionCombo", "ISDN");
        click(*d, "okButton");
    });
    trayOptions->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(actions.newOptions, 1);

    test::whenModalShown<ui::OptionsDialog>([](ui::OptionsDialog* d) { click(*d, "cancelButton"); });
    test::click(*window, "optionsButton");
    EXPECT_EQ(actions.newOptions, 1);
    EXPECT_TRUE(window->findChildren<ui::OptionsDialog*>().isEmpty());
}

TEST_F(OptionsHandOffTest, WhileTheSessionIsBusyOkSavesAndWaitsAndALaterOkHandsOff) {
    // A member identity replaces the guest here, so the hand-off goes through the member check and
    // can be seen in `actions.checks` with its name and password.
    loadStore(savedSettings({{"TolverID", "alice"}, {"TolverPW", "secret"}}));
    actions.busy = true;
    auto dialog = openDialog();
    choose(*dialog, "connectionCombo", "Cable");
    // The first press already saves Cable, so the second has no new edit to find. It must still
    // show the busy message and stay open, because the hand-off is still owed.
    for (int press = 0; press < 2; ++press) {
        click(*dialog, "okButton");
        EXPECT_TRUE(dialog->isVisible());
        // This has to be an ASSERT: calling `back()` on an empty list is undefined, so the test
        // must stop before the next lines.
        ASSERT_FALSE(prompts.asked().empty());
        EXPECT_EQ(prompts.asked().back().text, test::SessionBusyText);
        EXPECT_EQ(prompts.asked().back().buttons, core::MsgButtons::Ok);
    }
    EXPECT_EQ(stored().at("ConnType"), "Cable") << "saved before the wait";
    EXPECT_TRUE(actions.checks.empty());

    // Only the limit changes now; the hand-off the first OK owes still comes.
    choose(*dialog, "limitCombo", "6");
    actions.busy = false;
    click(*dialog, "okButton");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(actions.checks.size(), 1u);
    EXPECT_EQ(actions.checks[0], std::make_pair(std::string("alice"), std::string("secret")));
    EXPECT_EQ(stored().at("SimulX"), "6");
}

// Cancel drops only what was edited since the last OK. T3 was saved by the OK that had to wait, so
// it stays in both the stored and the working settings, although the dialog reports Rejected.
TEST_F(OptionsHandOffTest, CancelWhileTheSessionIsBusyKeepsWhatWasSaved) {
    actions.busy = true;
    auto dialog = openDialog();
    choose(*dialog, "connectionCombo", "T3");
    click(*dialog, "okButton");
    ASSERT_TRUE(dialog->isVisible());
    click(*dialog, "cancelButton");
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(stored().at("ConnType"), "T3");
    EXPECT_EQ(working().ConnType, "T3");
}

// One answer to the Refresh Library question, given with the session idle or busy. `waitMessage`
// says whether the busy message follows as a second prompt.
struct RefreshCase {
    const char* name;
    core::MsgAnswer confirm;
    bool busy;
    bool rebuild;
    int newOptions;
    bool waitMessage;
};
void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

class RefreshLibraryTest : public OptionsTestBase, public ::testing::WithParamInterface<RefreshCase> {
protected:
    void SetUp() override {
        OptionsTestBase::SetUp();
        loadStore(savedSettings());
    }
};

TEST_P(RefreshLibraryTest, ConfirmedItRebuildsAndLogsInAgainUnlessTheSessionIsBusy) {
    const RefreshCase& c = GetParam();
    actions.busy = c.busy;
    // The answer is queued before the click because the question is asked and answered while the
    // click is being handled.
    prompts.setAnswers({c.confirm});
    auto dialog = openDialog();
    click(*dialog, "refreshLibraryButton");
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
    const auto asked = prompts.asked();
    // The exact count guards the indexing below: `asked[1]` is read only in cases where two
    // prompts are required.
    ASSERT_EQ(asked.size(), c.waitMessage ? 2u : 1u);
    EXPECT_EQ(asked[0].text, "Tolvane Dovrel will rescan your\nshared folders and rebuild its library");
    EXPECT_EQ(asked[0].icon, core::MsgIcon::Information);
    EXPECT_EQ(asked[0].buttons, core::MsgButtons::OkCancel);
    if (c.waitMessage) {
        EXPECT_EQ(asked[1].text, test::SessionBusyText);
    }
    // When the session is busy the flag is set although no login is started, so the rebuild
    // request outlasts the refused hand-off. Declining leaves both untouched.
    EXPECT_EQ(store->LibraryRebuild.load(), c.rebuild);
    EXPECT_EQ(actions.newOptions, c.newOptions);

    click(*dialog, "cancelButton");
    EXPECT_EQ(store->LibraryRebuild.load(), c.rebuild) << "Cancel leaves the rebuild asked for";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefreshLibraryTest,
    ::testing::Values(RefreshCase{"Confirmed", core::MsgAnswer::Ok, false, true, 1, false},
                      RefreshCase{"Declined", core::MsgAnswer::Cancel, false, false, 0, false},
                      RefreshCase{"ConfirmedWhileBusy", core::MsgAnswer::Ok, true, true, 0, true}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

// A changed identity checked with a scripted service through the real request.
struct IdentityCase {
    const char* name;
    const char* id;
    const char* password;
    std::optional<std::string> reply;  // nothing: the service cannot be reached
    int status;
    const char* storedId;
    const char* storedPassword;  // nullptr: the guest password
    // Whether the last prompt shown tells the user that the identity was not verified.
    bool message;
    // Requests that reach the fake service. 0 means either that the identity was settled without
    // asking or that the connection failed.
    int requests;
};
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class OptionsMemberCheckTest : public OptionsTestBase, public ::testing::WithParamInterface<IdentityCase> {
protected:
    void SetUp() override {
        OptionsTestBase::SetUp();
        loadStore(savedSettings());
        actions.check = [this](const std::string& id, const std::string& password) {
            return service::CheckMemberId(id, password, platform::systemClock(), sessionValues);
        };
    }
    test::FakeService fake;
};

TEST_P(OptionsMemberCheckTest, GoodKeepsTheIdentityAFailedCheckKeepsItAnythingElseGivesTheGuest) {
    const IdentityCase& c = GetParam();
    platform::TcpSocket dead;  // bound, never listening
    std::string host = fake.host();
    if (!c.reply) {
        ASSERT_TRUE(dead.create());
        ASSERT_TRUE(dead.bind("127.0.0.1", 0));
        host = "127.0.0.1:" + std::to_string(dead.localPort());
    }
    deployment.change([&](platform::Deployment& d) { d.DefaultServiceHost = host; });
    sessionValues.setServiceHost(host);
    fake.script(service::CheckMemberIdPath, {c.reply.value_or("")});
    fake.status(service::CheckMemberIdPath, c.status);

    auto dialog = openDialog();
    type(*dialog, "memberIdEdit", c.id);
    type(*dialog, "passwordEdit", c.password);
    click(*dialog, "okButton");

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const std::string password = c.storedPassword ? c.storedPassword : test::TestGuestPassword;
    EXPECT_EQ(stored().at("TolverID"), c.storedId);
    EXPECT_EQ(stored().at("TolverPW"), password);
    EXPECT_EQ(sessionValues.memberName(), c.storedId) << "the next login's identity";
    EXPECT_EQ(sessionValues.identity().memberPassword, password);
    const bool told = !prompts.asked().empty() && prompts.asked().back().text == test::NotVerifiedText;
    EXPECT_EQ(told, c.message);
    const auto seen = fake.requests(service::CheckMemberIdPath);
    ASSERT_EQ(static_cast<int>(seen.size()), c.requests);
    if (!seen.empty()) {
        EXPECT_EQ(seen[0].body, std::string("TolvID=") + c.id + "&TolvPW=" + c.password);
    }
}

// The reply must match in full: Goodbye begins with Good but still yields the guest. Status 500
// counts as a failed check whatever its body says, so the identity is kept. A guest or empty name
// is settled without a request or a message, and the guest's typed password is replaced. A name
// without a password also sends nothing, but the user is told.
INSTANTIATE_TEST_SUITE_P(
    Identities, OptionsMemberCheckTest,
    ::testing::Values(
        IdentityCase{"Good", "alice", "secret", "Good", 200, "alice", "secret", false, 1},
        IdentityCase{"Bad", "alice", "wrong", "Bad!", 200, "Visitor", nullptr, true, 1},
        IdentityCase{"OtherReply", "alice", "secret", "Goodbye", 200, "Visitor", nullptr, true, 1},
        IdentityCase{"ErrorPage", "alice", "secret", "Bad!", 500, "alice", "secret", false, 1},
        IdentityCase{"Unreachable", "alice", "secret", std::nullopt, 200, "alice", "secret", false, 0},
        IdentityCase{"Visitor", "Visitor", "whatever", "Bad!", 200, "Visitor", nullptr, false, 0},
        IdentityCase{"NoMemberId", "", "secret", "Bad!", 200, "Visitor", nullptr, false, 0},
        IdentityCase{"NoPassword", "alice", "", "Good", 200, "Visitor", nullptr, true, 0}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

// No settings are loaded in advance here. Each test puts the dialog hook into `env` and then
// builds its own store from it, so that `LoadSettings` meets a first run.
class FirstRunOptionsTest : public OptionsTestBase {};

TEST_F(FirstRunOptionsTest, TheFirstRunWithoutAnInitFileOpensTheDialogOnTheNewStore) {
    for (bool scan : {true, false}) {
        SCOPED_TRACE(scan);
        std::filesystem::remove_all(env.registryRoot);
        sessionValues.reset();
        actions.checks.clear();
        prompts.setScanAnswer(scan);
        env.showOptionsDialog = ui::firstRunOptionsDialog(actions);
        store = std::make_unique<core::SettingsStore>(env);
        core::setAppSettings(store.get());
        bool shown = false;
        test::whenModalShown<ui::OptionsDialog>([&](ui::OptionsDialog* d) {
            shown = true;
            EXPECT_EQ(test::checked(*d, "shareAllRadio"), scan) << "the scan prompt's answer is in place";
            EXPECT_TRUE(test::checked(*d, "askRadio"));
            EXPECT_EQ(test::editText(*d, "memberIdEdit"), "");
            EXPECT_EQ(test::choice(*d, "connectionCombo"), "Dunno");
            EXPECT_EQ(test::choice(*d, "limitCombo"), "3");
            type(*d, "memberIdEdit", "alice");
            type(*d, "passwordEdit", "secret");
            click(*d, "okButton");
        });
        store->LoadSettings();
        EXPECT_TRUE(shown);
        ASSERT_EQ(actions.checks.size(), 1u);
        EXPECT_EQ(actions.checks[0].first, "alice");
        const auto now = stored();
        EXPECT_EQ(now.at("TolverID"), "alice");
        EXPECT_EQ(now.at("TolverPW"), "secret");
        EXPECT_EQ(now.at("ShareAll"), scan ? "1" : "0");
        EXPECT_EQ(now.at("ConnType"), "Dunno");
        EXPECT_EQ(working().DloadDir, store->defaultDownloadFolder()) << "derived on OK";
        EXPECT_TRUE(std::filesystem::is_directory(store->defaultDownloadFolder()));
        EXPECT_EQ(sessionValues.memberName(), "alice");
    }
}

TEST_F(FirstRunOptionsTest, CancelOnTheFirstRunLeavesTheDefaultsDerived) {
    env.showOptionsDialog = ui::firstRunOptionsDialog(actions);
    store = std::make_unique<core::SettingsStore>(env);
    core::setAppSettings(store.get());
    test::whenModalShown<ui::OptionsDialog>([](ui::OptionsDialog* d) {
        type(*d, "memberIdEdit", "alice");
        click(*d, "cancelButton");
    });
    store->LoadSettings();
    EXPECT_TRUE(actions.checks.empty());
    EXPECT_EQ(stored().at("TolverID"), "") << "the defaults, written when the dialog opened";
    EXPECT_EQ(working().TolverID, "Visitor");
    EXPECT_EQ(working().DloadDir, store->defaultDownloadFolder());
    EXPECT_EQ(sessionValues.memberName(), "Visitor");
}

}  // namespace
}  // namespace tdv
