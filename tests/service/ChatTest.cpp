// The chat operations against the reference service's pages, with the browser recorded
// through BrowserCommand, a scripted chat window and scripted message boxes.
#include "ServiceTestEnv.h"
#include "platform/RegistryStore.h"
#include "refservice/Server.h"
#include "service/chat/Chat.h"
#include "service/chat/ChatPrompt.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

#include <httplib.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>

using namespace tdv;
using namespace tdv::test;

namespace {

// Chat shows this same box when the peer has chat turned off and when the request about him fails,
// so a box with this text does not tell the two apart.
const std::string NotAccepting = "The tolver you selected is not accepting messages at this time";
// Shown to the member "Visitor" before anything is asked of the service: Yes opens the signup
// page, No opens nothing.
const std::string RegisterQuestion =
    "Sorry, but chat is only available to registered users.\nRegistering is fast, free, and easy!\n"
    "Do you want to register now?";

// Stands in for the desktop search. The window number is arbitrary. What matters is that
// FindChatWindow() hands it out and bringToFront() expects it back, so a Chat that raised some
// other window would fail the test.
class ScriptedWindows : public service::ChatWindowFinder {
public:
    explicit ScriptedWindows(FakePrompts& prompts) : prompts_(prompts) {}
    std::optional<Window> FindChatWindow() override {
        // Counted before the answer, so a search that finds nothing counts too. The join cases use
        // this to tell "looked and found none" from "did not look".
        ++finds;
        return present ? std::optional<Window>(0x2a00007) : std::nullopt;
    }
    void bringToFront(Window w) override {
        EXPECT_EQ(w, 0x2a00007u);
        // Stores the number of boxes shown so far, which gives the order of box and window: {1}
        // means the window was raised after the first box, {0} that it was raised with no box
        // before it.
        frontedAfterBoxes.push_back(prompts_.asked().size());
    }
    bool present = false;
    int finds = 0;
    std::vector<std::size_t> frontedAfterBoxes;  // how many boxes had been shown at each call

private:
    // A reference to the fixture's prompts, which therefore have to be declared before this object
    // and outlive it.
    FakePrompts& prompts_;
};

// Hands back whatever the test stored. A Selection is a flag for "a row is selected" and an
// optional peer: left as it is it means no row, {true, peer} a running transfer, {true, nullopt} a
// row whose transfer has ended.
class ScriptedSelection : public service::SelectedTransferPeer {
public:
    Selection selectedPeer() override { return selection; }
    Selection selection;
};

// Runs Chat against a real reference server on the loopback address. Alice is the user under test,
// bob logs in accepting chat and carol refusing it, so a test picks its peer by the answer it
// needs. The browser is a shell script that writes down its address and loads no page, so what the
// service sees comes from Chat itself or from the fixture's own http client.
class ChatTest : public ServiceTestBase {
protected:
    // The order matters: the server has to run before its port is known, the members have to exist
    // before they log in, and alice's session has to be known before it goes into values. Chat is
    // built last, from collaborators that are ready by then.
    void SetUp() override {
        ServiceTestBase::SetUp();
        refservice::ServerConfig config;
        config.deployment = *platform::deployment();
        config.dbPath = dir.file("service.db");
        server = std::make_unique<refservice::Server>(config);
        std::string error;
        ASSERT_TRUE(server->open(error)) << error;
        server->start();
        // The port is read back from the running server, so the host string cannot be built any
        // earlier.
        host = "127.0.0.1:" + std::to_string(server->port());
        pointServiceAt(host);
        for (const char* m : {"alice", "bob", "carol"}) ASSERT_TRUE(server->addMember(m, std::string(m) + "-pw", error));
        http = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        // Targets go out as they are written here. With encoding on, httplib would escape
        // characters in the path and query.
        http->set_url_encode(false);
        // The value kept is the session id from the login reply, not the member's name. Carol's
        // false is what makes her the peer who refuses.
        alice = login("alice", true);
        bob = login("bob", true);
        carol = login("carol", false);
        values.setIdentity({"DSL", "alice", "alice-pw"});
        // Chat acts under this session: the accept-chat request, for one, is expected to carry it
        // as UserID.
        values.setSessionUserId(alice);
        values.setLoggedOut(false);

        std::string script = dir.file("browser.sh");
        // Appends one line for each start, so several openings in one test are all kept in the
        // order in which the scripts wrote them. The doubled backslash leaves the \n for the
        // shell's printf to interpret.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << dir.file("opened") << "\n";
        ::chmod(script.c_str(), 0755);
        deployment.change([&](platform::Deployment& d) { d.BrowserCommand = script; });
        // The browser's by-hand lines come from core's OpenInBrowser, through the process's sink.
        core::setHistorySink(&history);

        // The same registry path that settingsEnv() names, so the key is in place before the store
        // built on the next line, or a second store in a test, works with it.
        ASSERT_TRUE(platform::RegistryKey(dir.file("registry"), core::SettingsKeyPath).create());
        chatSettings = std::make_unique<core::SettingsStore>(settingsEnv());
        chat = std::make_unique<service::Chat>(service::ChatCollaborators{clock, values, *chatSettings, windows, &prompts});
    }
    // The history sink is a process-wide pointer to this fixture's history and is cleared before
    // the fixture goes away. The server ends next, while the directory holding its database still
    // exists.
    void TearDown() override {
        core::setHistorySink(nullptr);
        server.reset();
        ServiceTestBase::TearDown();
    }

    // Gives the same directory and registry file at each call, so a second store built from it
    // reads what the first one saved.
    core::SettingsEnvironment settingsEnv() { return {dir.path(), dir.file("registry"), {}, {}}; }

    // Logs in the way the client does and returns the session id, which is the text after the five
    // characters of "Good?": a body of "Good?123" gives "123". The password is the name plus
    // "-pw", as SetUp registered it. Without a reply the check fails and the result is empty.
    std::string login(const std::string& id, bool acceptChat) {
        auto r = http->Post("/stuff/tdv/MP3login.asp",
                            "IP=10.0.0.7&Port=6699&Speed=DSL&TolvID=" + id + "&TolvPW=" + id +
                                "-pw&AcceptChat=" + (acceptChat ? "1" : "0") + "&behindFW=0&Version=1.65a",
                            "application/x-www-form-urlencoded");
        // rfind with position 0 can match only at the very start, which makes this a starts-with
        // test.
        EXPECT_TRUE(r && r->body.rfind("Good?", 0) == 0) << (r ? r->body : "no reply");
        return r ? r->body.substr(5) : std::string();
    }
    // Loads the room page as a browser would, after which the service counts the member as being
    // in the room. "None" stands for no peer. This sets only the service's side; whether a window
    // is there is up to windows.present.
    void enterRoom(const std::string& id) {
        auto r = http->Get("/stuff/LoginAndEnterChat.asp?MyTolvId=" + id + "&Password=" + id + "-pw&HisUserId=None");
        ASSERT_TRUE(r && r->status == 200);
    }
    // The chat list of the member's next heartbeat ("" when it carries none). Its Forced
    // field is "No", so a "Yes" field can only be the chat flag.
    std::string nextChatList(const std::string& session) {
        // A lost request returns "no reply" instead of "", so it cannot pass for a heartbeat
        // without a chat list.
        auto r = http->Get("/stuff/tdv/MP3heartbeat.asp?UserID=" + session);
        if (!r) return "no reply";
        auto yes = r->body.find("?Yes?");
        // The match starts at the "?" before Yes, so the list begins five characters on and runs
        // to the next "?". From "?Yes?alice?0?" this cuts "alice".
        return yes == std::string::npos ? "" : r->body.substr(yes + 5, r->body.find('?', yes + 5) - yes - 5);
    }
    // Requests the service's chat pages saw, all four together.
    std::size_t chatRequests() {
        std::size_t n = 0;
        for (const char* page : {service::AcceptChatPath, service::CheckChatPath, service::InChatPath,
                                 service::RequestChatPath})
            n += server->store().requests(page).size();
        return n;
    }

    // Every address the browser was given. Each browser is a child of this process until
    // its reaper has collected it, so once none is left every one has written its line.
    std::vector<std::string> opened() {
        EXPECT_TRUE(eventually([] { return childProcesses() == 0; })) << "a browser did not end";
        std::vector<std::string> lines;
        // If no browser was started the file does not exist, the stream fails to open, and the
        // loop leaves the list empty.
        std::ifstream in(dir.file("opened"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The service's password hashers are children too, for as long as the service runs.
    static int childProcesses() {
        // Linux lists a child under the thread that started it, so the children files of all
        // threads are read. Looking at the main thread alone would miss a browser started from
        // another one.
        int n = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream children(task.path() / "children");
            for (std::string pid; children >> pid;) {
                std::error_code ec;
                // A child that has exited but is not yet collected has no readable exe link. The
                // error code keeps that from throwing, the path stays empty, and the child still
                // counts, which is what opened() has to wait for. The link also gives the full
                // file name, where the process's comm would be cut at 15 characters.
                const auto program = std::filesystem::read_symlink("/proc/" + pid + "/exe", ec);
                if (program.filename() != "tolvane-refservice-hasher") ++n;
            }
        }
        return n;
    }
    // Builds the address for alice alone. The peer part is appended without escaping: "None", or a
    // session followed by "&HisTolvId=" and the name.
    std::string room(const std::string& peerPart) {
        return "http://" + host + "/stuff/LoginAndEnterChat.asp?MyTolvId=alice&Password=alice-pw&HisUserId=" + peerPart;
    }
    // A case's address: "{signup}", or "{room}" and the peer part, where "{bob}" stands for
    // bob's session, known only once he has logged in.
    std::string expand(std::string address) {
        if (address == "{signup}") return "http://" + host + "/stuff/signup.asp";
        // With bob's session "123", "{room}{bob}&HisTolvId=bob" becomes "{room}123&HisTolvId=bob",
        // and the last line then cuts the six characters of "{room}" and puts the real address in
        // front. An address other than "{signup}" has to begin with "{room}", since the cut does
        // not look.
        if (auto at = address.find("{bob}"); at != std::string::npos) address.replace(at, 5, bob);
        return room(address.substr(std::string("{room}").size()));
    }
    std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const auto& a : prompts.asked()) out.push_back(a.text);
        return out;
    }
    void expectNoPasswordInHistory() {
        for (const auto& line : history.lines()) EXPECT_EQ(line.find("alice-pw"), std::string::npos) << line;
    }

    // Members are destroyed in reverse order, so the directory goes last, after those that keep
    // files in it. Chat goes first, before the settings, windows and prompts it was given.
    TempDir dir;
    std::unique_ptr<refservice::Server> server;
    std::unique_ptr<httplib::Client> http;
    std::string host, alice, bob, carol;
    FakePrompts prompts;
    ScriptedWindows windows{prompts};
    ScriptedSelection selection;
    std::unique_ptr<core::SettingsStore> chatSettings;
    std::unique_ptr<service::Chat> chat;
};

// NoRow and RowGone differ in effect: with no row the user still gets the room, without a peer,
// while a selected row whose peer is gone makes the button do nothing at all.
enum class Selected { NoRow, Bob, Carol, RowGone };

// One press of the chat button: the situation first, then all that may be observed of it. A test
// compares the complete lists, so an extra box, browser or raised window fails as surely as a
// missing one.
struct ButtonCase {
    const char* name;
    // Also gives the password, as this name plus "-pw". The session in use stays alice's.
    std::string member;
    // What the service believes, while windowPresent is what the desktop shows. The two are set
    // apart because the room counts as open only when both agree.
    bool inRoom;
    bool windowPresent;
    Selected selected;
    // Answers for the boxes that ask something, in order. Notices such as the refusal need none.
    std::deque<core::MsgAnswer> answers;
    std::vector<std::string> boxes;
    std::vector<std::string> opened;  // "{room}" + peer part, or "{signup}"
    int requestsToJoin;               // mp3RequestChat calls the service saw
    bool bobInvited;                  // bob's next heartbeat names alice
    std::vector<std::size_t> fronts;  // boxes shown before each bringToFront
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ButtonCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class ChatButtonTest : public ChatTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ChatButtonTest, InvitesTheSelectedPeerAsTheCaseRequires) {
    const ButtonCase& c = GetParam();
    // Replaces the identity from SetUp, which is how the Visitor cases come about. For the other
    // cases it sets alice again.
    values.setIdentity({"DSL", c.member, c.member + "-pw"});
    if (c.inRoom) enterRoom(c.member);
    windows.present = c.windowPresent;
    switch (c.selected) {
        case Selected::NoRow: break;
        case Selected::Bob: selection.selection = {true, service::ChatPeer{bob, "bob"}}; break;
        case Selected::Carol: selection.selection = {true, service::ChatPeer{carol, "carol"}}; break;
        case Selected::RowGone: selection.selection = {true, std::nullopt}; break;
    }
    // Has to come before the button is pressed, as the boxes are answered during that call.
    prompts.setAnswers(c.answers);

    chat->OnChatButton(selection);

    EXPECT_EQ(boxTexts(), c.boxes);
    std::vector<std::string> expected;
    for (const std::string& o : c.opened)
        expected.push_back(expand(o));
    // Waits for the browsers to end before reading, so an address written late is not missed.
    EXPECT_EQ(opened(), expected);
    EXPECT_EQ(static_cast<int>(server->store().requests(service::RequestChatPath).size()), c.requestsToJoin);
    // Bob is named only if Chat sent the request itself. A room address that carries him as peer
    // leaves his list empty here, because the scripted browser does not load it.
    EXPECT_EQ(nextChatList(bob), c.bobInvited ? "alice" : "");
    EXPECT_EQ(windows.frontedAfterBoxes, c.fronts);
    // Both cases are settled on the client: the visitor is asked to register first, and an ended
    // transfer has no peer to ask about. The count covers the accept, check, in-chat and request
    // pages.
    if (c.member == "Visitor" || c.selected == Selected::RowGone) {
        EXPECT_EQ(chatRequests(), 0u) << "nothing reaches the service's chat pages";
    }
    expectNoPasswordInHistory();
}

using core::MsgAnswer;
// The cases show the order of decisions. A visitor is stopped first, then a vanished peer, then a
// peer who refuses, even with the room open. After that the room has to be known to the service
// and have a window: if either is lacking, a browser is opened with the peer in its address,
// otherwise the service is asked to pass on the invitation and the window is raised. Without a
// peer that request is still made once, but invites nobody and shows no box. GoogleTest needs the
// names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatButtonTest,
    ::testing::Values(
        ButtonCase{"VisitorRegisters", "Visitor", false, false, Selected::Bob, {MsgAnswer::Yes}, {RegisterQuestion},
                   {"{signup}"}, 0, false, {}},
        ButtonCase{"VisitorDeclines", "Visitor", false, false, Selected::NoRow, {MsgAnswer::No}, {RegisterQuestion}, {},
                   0, false, {}},
        ButtonCase{"NoRowOpensTheRoomWithoutPeer", "alice", false, false, Selected::NoRow, {}, {}, {"{room}None"}, 0,
                   false, {}},
        ButtonCase{"NoRowInTheRoomBringsItsWindowBack", "alice", true, true, Selected::NoRow, {}, {}, {}, 1, false, {0}},
        ButtonCase{"PeerRefusesChat", "alice", true, true, Selected::Carol, {}, {NotAccepting}, {}, 0, false, {}},
        ButtonCase{"PeerInvitedFromTheRoom", "alice", true, true, Selected::Bob, {},
                   {"Tolver bob has been requested to join you in the chat room"}, {}, 1, true, {1}},
        ButtonCase{"InTheRoomButNoWindow", "alice", true, false, Selected::Bob, {}, {}, {"{room}{bob}&HisTolvId=bob"}, 0,
                   false, {}},
        ButtonCase{"WindowLeftButNotInTheRoom", "alice", false, true, Selected::NoRow, {}, {}, {"{room}None"}, 0, false,
                   {}},
        ButtonCase{"SelectedTransferHasEnded", "alice", true, true, Selected::RowGone, {}, {}, {}, 0, false, {}}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

// The peer part of a case's address names bob's session, known only once he logged in.
TEST_F(ChatTest, RoomAddressCarriesThePeerAsItIs) {
    windows.present = false;
    // Called directly, without the button and its selection. Bob accepts chat and alice is not in
    // the room, so the invitation has to travel in the room's address.
    chat->RequestChat("alice", "alice-pw", service::ChatPeer{bob, "bob"});
    EXPECT_EQ(opened(), std::vector<std::string>{room(bob + "&HisTolvId=bob")});
    EXPECT_EQ(windows.finds, 0) << "not in the room: the window is not looked for";
}

// Opening the room has two causes that look alike from outside, so finds separates them: 0 when
// the service says alice is not in the room and no search is made, 1 when she is and the desktop
// was searched.
struct JoinCase {
    const char* name;
    bool inRoom;
    bool windowPresent;
    bool opens;
    int finds;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinChatTest : public ChatTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinChatTest, OpensTheRoomUnlessItsWindowIsThere) {
    const JoinCase& c = GetParam();
    if (c.inRoom) enterRoom("alice");
    windows.present = c.windowPresent;
    chat->JoinChat("alice", "alice-pw");
    EXPECT_EQ(opened(), c.opens ? std::vector<std::string>{room("None")} : std::vector<std::string>{});
    EXPECT_EQ(windows.finds, c.finds);
    EXPECT_TRUE(prompts.asked().empty());
}

// The first case has a window and still opens the room, since a window alone does not prove that
// the service has her in it.
INSTANTIATE_TEST_SUITE_P(Cases, JoinChatTest,
                         ::testing::Values(JoinCase{"NotInTheRoom", false, true, true, 0},
                                           JoinCase{"InTheRoomWithItsWindow", true, true, false, 1},
                                           JoinCase{"InTheRoomWithoutAWindow", true, false, true, 1}),
                         [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

// Everything favours an invitation: alice is in the room, its window is there and bob accepts. The
// refusal and the new browser can therefore come only from the failed requests. enterRoom() has to
// run before the host is changed, though it uses the fixture's own client.
TEST_F(ChatTest, FailedRequestsCountAsNotInTheRoomAndNotAccepting) {
    enterRoom("alice");
    windows.present = true;
    DeadPort dead;
    values.setServiceHost(dead.host());  // the pages are asked of the host in use

    chat->RequestChat("alice", "alice-pw", service::ChatPeer{bob, "bob"});
    EXPECT_EQ(boxTexts(), std::vector<std::string>{NotAccepting});
    chat->JoinChat("alice", "alice-pw");
    // The address still names the real server, so the room's address does not follow the host set
    // above for the requests.
    EXPECT_EQ(opened(), std::vector<std::string>{room("None")});
    EXPECT_EQ(windows.finds, 0);
    EXPECT_TRUE(history.lines().empty()) << "request failures are silent";
}

// Follows the setting to the service's session, to the answer about whether alice can be reached,
// and to the text sent. She logged in accepting chat, so starting with false makes both rounds
// change something.
TEST_F(ChatTest, AcceptChatFollowsTheSetting) {
    for (bool accept : {false, true}) {
        chatSettings->update([&](core::SettingsStore& s) { s.settings.ChatAccept = accept; });
        chat->SendAcceptChat();
        EXPECT_EQ(server->store().session(alice)->acceptChat, accept);
        EXPECT_EQ(chat->CanReceiveChat(alice), accept);
    }
    auto sent = server->store().requests(service::AcceptChatPath);
    // Stops the test here if a request is missing, before the two are indexed.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, "UserID=" + alice + "&AcceptChat=0");
    EXPECT_EQ(sent[1].text, "UserID=" + alice + "&AcceptChat=1");
}

TEST_F(ChatTest, ThePasswordNeverReachesTheHistoryNorStandardOutput) {
    // A command that cannot be started forces the line asking the user to open the address by
    // hand, the place where the whole address, password included, could leak into the history.
    deployment.change([](platform::Deployment& d) { d.BrowserCommand = "/nonexistent/browser"; });
    // Echoing is a process-wide switch, so it is turned off again below, or later tests would
    // print their history too.
    core::setEchoHistory(true);
    ::testing::internal::CaptureStdout();
    chat->JoinChat("alice", "alice-pw");
    chat->RequestChat("alice", "alice-pw", service::ChatPeer{bob, "bob"});
    const std::string out = ::testing::internal::GetCapturedStdout();
    core::setEchoHistory(false);

    // Only the password is masked. The rest of the address, the peer part included, has to stay
    // complete for the user to open it by hand.
    const std::string shown = "http://" + host + "/stuff/LoginAndEnterChat.asp?MyTolvId=alice&Password=***&HisUserId=";
    EXPECT_EQ(history.lines(), (std::vector<std::string>{
                                   "Could not start the browser; open " + shown + "None by hand\r\n",
                                   "Could not start the browser; open " + shown + bob + "&HisTolvId=bob by hand\r\n"}));
    EXPECT_EQ(out.find("alice-pw"), std::string::npos) << out;
    // Shows that the lines did reach standard output. Without it the check above would also pass
    // on empty output.
    EXPECT_NE(out.find("Password=***"), std::string::npos) << out;
}

// Declining once leaves the setting alone. Only NoMoreInvitations turns it off, and that has to
// show in the published settings, the registry and the service alike.
struct PromptCase {
    const char* name;
    service::InvitationAnswer answer;
    bool opens;
    bool acceptsAfter;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

// Answers at once with the scripted choice and keeps the question, so the test can check its
// wording and that it was asked exactly once.
class ScriptedAsker : public service::ChatInvitationAsker {
public:
    service::InvitationAnswer askToJoin(const std::string& text) override {
        asked.push_back(text);
        return answer;
    }
    service::InvitationAnswer answer = service::InvitationAnswer::No;
    std::vector<std::string> asked;
};

class ChatPromptTest : public ChatTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ChatPromptTest, AnswerDecidesBetweenJoiningDecliningAndRefusingForGood) {
    const PromptCase& c = GetParam();
    // Saved as true beforehand, so a false read back later can only have been written by the
    // prompt, and a true shows that the stored value was left in place.
    chatSettings->update([](core::SettingsStore& s) {
        s.settings.ChatAccept = true;
        s.SaveSettings();
    });
    ScriptedAsker asker;
    asker.answer = c.answer;
    service::ChatPrompt prompt(*chat, asker, values);
    // The body of the prompt's thread is run on the test's own thread, so its effects are complete
    // when the call returns.
    prompt.ChatPromptThread("bob, carol");

    EXPECT_EQ(asker.asked, std::vector<std::string>{"The following users are waiting to chat with you:\nbob, carol\n"
                                                    "Do you want join them in the chat room ?"});
    EXPECT_EQ(opened(), c.opens ? std::vector<std::string>{room("None")} : std::vector<std::string>{});
    EXPECT_EQ(chatSettings->current()->settings.ChatAccept, c.acceptsAfter) << "published";
    // A second store on the same registry file shows what was really saved and not what the first
    // one holds in memory. The values have to be read and then applied before settings shows them.
    core::SettingsStore reread(settingsEnv());
    ASSERT_TRUE(reread.ReadRegistrySettings());
    reread.ApplySnapshot();
    EXPECT_EQ(reread.settings.ChatAccept, c.acceptsAfter) << "saved";
    // For Yes and No this holds without a new request, because alice logged in accepting chat.
    // Only the third case needs the service to be told.
    EXPECT_EQ(server->store().session(alice)->acceptChat, c.acceptsAfter) << "the service was told";
    EXPECT_EQ(chat->CanReceiveChat(alice), c.acceptsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ChatPromptTest,
    ::testing::Values(PromptCase{"Yes", service::InvitationAnswer::Yes, true, true},
                      PromptCase{"No", service::InvitationAnswer::No, false, true},
                      PromptCase{"NoMoreInvitations", service::InvitationAnswer::NoMoreInvitations, false, false}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

}  // namespace
