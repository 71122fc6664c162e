// The chat pages as the client reads them (a status before the first "?"), the room
// page the browser shows, and how an invitation reaches the invited member's heartbeat.
#include "ServiceFixture.h"
#include "refservice/ChatRoom.h"

#include <functional>

namespace tdv::refservice::test {
namespace {

// Public, so the cases of the status table can reach the pages.
class ChatPages : public ServiceFixture {
public:
    using ServiceFixture::get;
    using ServiceFixture::post;

    // The members must exist before they log in, as a failed login would give a guest's session
    // instead. What is kept from each login is the session id.
    void SetUp() override {
        ServiceFixture::SetUp();
        for (const char* member : {"Id=alice&Password=alice-pw", "Id=bob&Password=bob-pw", "Id=carol&Password=carol-pw"})
            admin("/admin/member", member);
        alice = login("alice", "alice-pw");
        bob = login("bob", "bob-pw");
        carol = login("carol", "carol-pw");
        guest = login("Visitor", deployment_.GuestPassword);
        // carol takes no invitations.
        ASSERT_EQ(post("/stuff/tdv/MP3acceptChat.asp", "UserID=" + carol + "&AcceptChat=0"),
                  std::make_pair(200, std::string("Ok")));
    }

    // Builds the fields shared by the room page and the request page. MyTolvId takes a member's
    // name, while HisUserId takes the peer's session id, or "None" for no peer. Nothing is
    // escaped, so a caller can append fields through peer: bob + "&HisTolvId=bob" sends both the
    // session and the name.
    static std::string roomQuery(const std::string& id, const std::string& password, const std::string& peer = "None") {
        return "MyTolvId=" + id + "&Password=" + password + "&HisUserId=" + peer;
    }
    std::pair<int, std::string> enterRoom(const std::string& id, const std::string& password,
                                          const std::string& peer = "None") {
        return get("/stuff/LoginAndEnterChat.asp?" + roomQuery(id, password, peer));
    }
    std::pair<int, std::string> requestChat(const std::string& query) {
        return get("/stuff/tdv/mp3RequestChat.asp?" + query);
    }
    // This page is asked with a member's name in UserID, where the other chat pages expect a
    // session id there.
    std::string inChat(const std::string& member) { return post("/stuff/tdv/MP3inChat.asp", "UserID=" + member).second; }
    // Gives the text between the title tags, or an empty string when either is missing. The 7 is
    // the length of "<title>".
    static std::string title(const std::string& html) {
        auto open = html.find("<title>"), close = html.find("</title>");
        if (open == std::string::npos || close == std::string::npos) return {};
        return html.substr(open + 7, close - open - 7);
    }

    std::string alice, bob, carol, guest;
};

// Status pages: each case arranges the service, then posts or gets one page.
struct StatusCase {
    // Used as the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Is handed the running fixture, so a case can first bring the service into the state it needs
    // and then return the reply to be checked.
    std::function<std::pair<int, std::string>(ChatPages&)> call;
    int status;
    std::string text;
};

// Each case runs as a test of its own, with ChatPages::SetUp before it, so logging bob out or
// letting carol accept again does not carry over to the next case.
class ChatStatusPages : public ChatPages, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ChatStatusPages, AnswerWithTheStatusTheClientReads) {
    auto [status, text] = GetParam().call(*this);
    EXPECT_EQ(status, GetParam().status);
    // The whole reply is compared, so anything added after the status would fail the case.
    EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ChatStatusPages,
    ::testing::Values(
        StatusCase{"CheckAcceptingPeer", [](ChatPages& t) { return t.post("/stuff/tdv/MP3checkChat.asp", "UserID=" + t.bob); },
                   200, "Ok"},
        StatusCase{"CheckRefusingPeer",
                   [](ChatPages& t) { return t.post("/stuff/tdv/MP3checkChat.asp", "UserID=" + t.carol); }, 200, "No"},
        StatusCase{"CheckGuestPeer", [](ChatPages& t) { return t.post("/stuff/tdv/MP3checkChat.asp", "UserID=" + t.guest); },
                   200, "No"},
        StatusCase{"CheckUnknownSession", [](ChatPages& t) { return t.post("/stuff/tdv/MP3checkChat.asp", "UserID=nobody"); },
                   200, "No"},
        StatusCase{"CheckLoggedOutPeer",
                   [](ChatPages& t) {
                       // The session id was valid a moment ago, so this checks that logging out
                       // ends a member's availability and not just that unknown ids are refused.
                       t.get("/stuff/tdv/MP3logout.asp?UserID=" + t.bob);
                       return t.post("/stuff/tdv/MP3checkChat.asp", "UserID=" + t.bob);
                   },
                   200, "No"},
        StatusCase{"CheckAfterAcceptingAgain",
                   [](ChatPages& t) {
                       // SetUp turned carol's invitations off. Turning them on again shows that
                       // the setting can be changed both ways within a session.
                       t.post("/stuff/tdv/MP3acceptChat.asp", "UserID=" + t.carol + "&AcceptChat=1");
                       return t.post("/stuff/tdv/MP3checkChat.asp", "UserID=" + t.carol);
                   },
                   200, "Ok"},
        StatusCase{"AcceptUnknownSession",
                   [](ChatPages& t) { return t.post("/stuff/tdv/MP3acceptChat.asp", "UserID=nobody&AcceptChat=1"); },
                   403, "Bad! no such session"},
        StatusCase{"AcceptBadValue",
                   [](ChatPages& t) { return t.post("/stuff/tdv/MP3acceptChat.asp", "UserID=" + t.bob + "&AcceptChat=yes"); },
                   400, "AcceptChat must be 1 or 0"},
        StatusCase{"InChatBeforeEntering", [](ChatPages& t) { return std::make_pair(200, t.inChat("alice")); }, 200, "No"},
        StatusCase{"InChatAfterEntering",
                   [](ChatPages& t) {
                       // The page's reply is not needed here, only its side effect of putting
                       // alice in the room.
                       t.enterRoom("alice", "alice-pw");
                       return std::make_pair(200, t.inChat("alice"));
                   },
                   200, "Yes"},
        StatusCase{"InChatAfterAWrongPassword",
                   [](ChatPages& t) {
                       // The refused attempt must leave no trace of alice in the room.
                       t.enterRoom("alice", "wrong");
                       return std::make_pair(200, t.inChat("alice"));
                   },
                   200, "No"},
        StatusCase{"RequestFromOutsideTheRoom",
                   [](ChatPages& t) { return t.requestChat(t.roomQuery("alice", "alice-pw", t.bob) + "&HisTolvId=bob"); },
                   200, "No"},
        StatusCase{"RequestToAnAcceptingPeer",
                   [](ChatPages& t) {
                       // The one difference from RequestFromOutsideTheRoom: a member has to be in
                       // the room to invite somebody to it. The cases below enter first for the
                       // same reason, so that their "No" has to come from the peer.
                       t.enterRoom("alice", "alice-pw");
                       return t.requestChat(t.roomQuery("alice", "alice-pw", t.bob) + "&HisTolvId=bob");
                   },
                   200, "Ok"},
        StatusCase{"RequestToARefusingPeer",
                   [](ChatPages& t) {
                       t.enterRoom("alice", "alice-pw");
                       return t.requestChat(t.roomQuery("alice", "alice-pw", t.carol) + "&HisTolvId=carol");
                   },
                   200, "No"},
        StatusCase{"RequestNamingTheWrongMember",
                   [](ChatPages& t) {
                       // The session belongs to bob but the name given is carol's. The two have to
                       // agree, or an invitation could reach someone other than the member who was
                       // meant.
                       t.enterRoom("alice", "alice-pw");
                       return t.requestChat(t.roomQuery("alice", "alice-pw", t.bob) + "&HisTolvId=carol");
                   },
                   200, "No"},
        StatusCase{"RequestWithoutPeer",
                   [](ChatPages& t) {
                       t.enterRoom("alice", "alice-pw");
                       // The peer defaults to "None" and no HisTolvId is sent, which is answered
                       // as a plain "No" and not as an error. Leaving out HisUserId altogether, as
                       // the last case does, is a 400.
                       return t.requestChat(t.roomQuery("alice", "alice-pw"));
                   },
                   200, "No"},
        StatusCase{"RequestWithAWrongPassword",
                   [](ChatPages& t) { return t.requestChat(t.roomQuery("alice", "nope", t.bob) + "&HisTolvId=bob"); }, 403,
                   "Bad! member id or password"},
        StatusCase{"RequestAsGuest",
                   [](ChatPages& t) {
                       // The guest has a session but is no member, so the request fails on the
                       // password check with 403 before the room or the peer matters.
                       return t.requestChat(t.roomQuery("Visitor", "", t.bob) + "&HisTolvId=bob");
                   },
                   403, "Bad! member id or password"},
        StatusCase{"RequestMissingAField", [](ChatPages& t) { return t.requestChat("MyTolvId=alice&Password=alice-pw"); },
                   400, "missing field HisUserId"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(ChatPages, RoomPageIsTitledTolvaneChatAndListsWhoIsInTheRoom) {
    // bob enters first although alice logged in first and comes first in the alphabet, so the list
    // below can only be in order of entry.
    EXPECT_EQ(enterRoom("bob", "bob-pw").first, 200);
    auto [status, html] = enterRoom("alice", "alice-pw");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(title(html), "Tolvane Chat - alice");
    auto bobAt = html.find("<li>bob</li>"), aliceAt = html.find("<li>alice</li>");
    ASSERT_NE(bobAt, std::string::npos) << html;
    ASSERT_NE(aliceAt, std::string::npos) << html;
    EXPECT_LT(bobAt, aliceAt) << "in the order they entered";
    EXPECT_NE(html.find("http-equiv=\"refresh\""), std::string::npos) << "the page keeps its member in the room";
}

TEST_F(ChatPages, RoomPageRefusesWrongPasswordsAndGuestsUnderAnotherTitle) {
    // A member with a wrong password, an id that doesn't exist, and the guest with the password
    // that is right for a login: all three have to be turned away alike.
    for (const auto& [id, password] : {std::pair<std::string, std::string>{"alice", "wrong"},
                                       {"nobody", "x"},
                                       {"Visitor", deployment_.GuestPassword}}) {
        SCOPED_TRACE(id);
        auto [status, html] = enterRoom(id, password);
        EXPECT_EQ(status, 403);
        // rfind with position 0 looks only at the start, so it returns 0 exactly when the title
        // begins with that text. The room's window is known by its title, which is why a refusal
        // needs a different one.
        EXPECT_NE(title(html).rfind("Tolvane Chat", 0), 0u) << "a refusal must not pass for the room's window";
        EXPECT_EQ(inChat(id), "No");
    }
}

TEST_F(ChatPages, MemberNamesAreEscapedInTheRoomPage) {
    // The id decodes to "<b>eve", which would open a tag if it were put into the page as it is.
    admin("/admin/member", "Id=%3Cb%3Eeve&Password=eve-pw");
    auto [status, html] = enterRoom("<b>eve", "eve-pw");
    ASSERT_EQ(status, 200);
    // Both checks are needed: the raw name must be gone, and the escaped one must be there, as a
    // page that left the member out would pass the first check alone.
    EXPECT_EQ(html.find("<b>eve"), std::string::npos);
    EXPECT_NE(html.find("<li>&lt;b&gt;eve</li>"), std::string::npos) << html;
}

TEST_F(ChatPages, PasswordsInChatAddressesNeverReachTheRequestLog) {
    // Both pages take the password in the address, where it would be logged with the rest of the
    // query. This argument also carries the HisTolvId field.
    enterRoom("alice", "alice-pw", bob + "&HisTolvId=bob");
    requestChat(roomQuery("alice", "alice-pw", bob) + "&HisTolvId=bob");
    for (const char* page : {"/stuff/LoginAndEnterChat.asp", "/stuff/tdv/mp3RequestChat.asp"}) {
        SCOPED_TRACE(page);
        std::string log = adminRead(std::string("/admin/requests?page=") + page);
        // Only the password's value is masked. The fields around it stay readable, and the entry
        // still names the member.
        EXPECT_NE(log.find("alice MyTolvId=alice&Password=***&HisUserId="), std::string::npos) << log;
        EXPECT_EQ(log.find("alice-pw"), std::string::npos) << log;
    }
}

// An invitation is told once, in the next heartbeat of the invited member, together with the names
// of all who are waiting for that member.
TEST_F(ChatPages, AnInvitationReachesThePeersNextHeartbeatOnceWithEveryoneWaiting) {
    enterRoom("alice", "alice-pw");
    ASSERT_EQ(requestChat(roomQuery("alice", "alice-pw", bob) + "&HisTolvId=bob").second, "Ok");
    Beat first = parseBeat(beat(bob));
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.chat, "Yes");
    EXPECT_EQ(first.chatList, "alice");
    EXPECT_EQ(parseBeat(beat(alice)).chat, "No") << "only the invited member is told";

    // Asking again while alice still waits is no new invitation; carol asking is, and names both.
    ASSERT_EQ(requestChat(roomQuery("alice", "alice-pw", bob) + "&HisTolvId=bob").second, "Ok");
    // The request was answered "Ok" but changed nothing, since alice was already waiting and bob
    // had been told.
    EXPECT_EQ(parseBeat(beat(bob)).chat, "No");
    // Entering with a peer invites it in the same step, with no separate request. Carol takes no
    // invitations herself, which doesn't stop her from sending one.
    enterRoom("carol", "carol-pw", bob + "&HisTolvId=bob");
    Beat second = parseBeat(beat(bob));
    EXPECT_EQ(second.chat, "Yes");
    // The new invitation brings the full list again, so alice is named although bob has heard of
    // her before.
    EXPECT_EQ(second.chatList, "alice, carol");

    // bob comes into the room: the invitations are answered, and a new one starts afresh.
    enterRoom("bob", "bob-pw");
    EXPECT_EQ(parseBeat(beat(bob)).chat, "No");
}

// The three peers are one who accepts, one who refuses and one whose session doesn't exist. The
// room page opens with 200 each time, since the peer's answer doesn't keep alice out.
TEST_F(ChatPages, RoomPageWithAPeerInvitesItAndSaysSo) {
    struct Case {
        std::string peer;
        std::string says;
    } cases[] = {
        {bob + "&HisTolvId=bob", "bob has been invited to join you."},
        {carol + "&HisTolvId=carol", "carol is not accepting invitations at this time."},
        {"nosuchsession&HisTolvId=dave", "The member you asked for is not online."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        auto [status, html] = enterRoom("alice", "alice-pw", c.peer);
        EXPECT_EQ(status, 200);
        EXPECT_NE(html.find(c.says), std::string::npos) << html;
    }
    // Only the first case left an invitation. It outlasted alice entering the room twice more, and
    // carol's refusal below means that her heartbeat has nothing to tell.
    EXPECT_EQ(parseBeat(beat(bob)).chatList, "alice");
    EXPECT_EQ(parseBeat(beat(carol)).chat, "No");
}

TEST_F(ChatPages, SignUpCreatesAMemberButNeverTakesOverAnId) {
    auto [status, html] = get("/stuff/signup.asp");
    EXPECT_EQ(status, 200);
    // The form posts to the address it came from, so this one page both shows the form and creates
    // the member.
    EXPECT_NE(html.find("action=\"/stuff/signup.asp\""), std::string::npos);

    EXPECT_EQ(post("/stuff/signup.asp", "Id=dave&Password=dave%20pw").first, 200);
    std::string status1;
    // The %20 in the posted form is decoded before the password is stored, so the login needs a
    // real space.
    login("dave", "dave pw", &status1);
    EXPECT_EQ(status1, "Good");

    // Sign-up needs no token, so an id that is taken has to be refused. Otherwise anyone could set
    // a new password for alice.
    EXPECT_EQ(post("/stuff/signup.asp", "Id=alice&Password=mine-now").first, 400);
    std::string status2;
    login("alice", "alice-pw", &status2);
    EXPECT_EQ(status2, "Good") << "the member keeps its password";
    // An empty id, a "?" in the id, the guest's name and an empty password are refused here just
    // as on the admin's member page.
    for (const char* bad : {"Id=&Password=x", "Id=who%3F&Password=x", "Id=Visitor&Password=x", "Id=frank&Password="})
        EXPECT_EQ(post("/stuff/signup.asp", bad).first, 400) << bad;
    EXPECT_EQ(adminRead("/admin/requests?page=/stuff/signup.asp").find("dave%20pw"), std::string::npos);
}

TEST(ChatRoomPresence, MembersLeaveWhenTheirPageStopsReloadingAndTakeTheirInvitations) {
    // The room reads its time from this variable through the lambda, so the test moves time by
    // changing it and never has to sleep.
    auto now = std::chrono::steady_clock::time_point{};
    ChatRoom room([&] { return now; });
    room.enter("alice");
    room.enter("bob");
    std::vector<std::string> waiting;
    // invite returns true when the invitation is new, and fills waiting with everyone now waiting
    // for that member, in the order they asked.
    EXPECT_TRUE(room.invite("alice", "dave", waiting));
    EXPECT_TRUE(room.invite("bob", "dave", waiting));
    EXPECT_EQ(waiting, (std::vector<std::string>{"alice", "bob"}));

    // After this step and the next, alice was last seen exactly PresenceTime ago and bob one
    // second ago. A member is gone on reaching the limit, not only after passing it.
    now += ChatRoom::PresenceTime - std::chrono::seconds(1);
    room.enter("bob");  // bob's page reloads, alice's does not
    now += std::chrono::seconds(1);
    EXPECT_FALSE(room.present("alice"));
    EXPECT_TRUE(room.present("bob"));
    EXPECT_EQ(room.members(), (std::vector<std::string>{"bob"}));
    EXPECT_FALSE(room.invite("bob", "dave", waiting)) << "bob already waits";
    // The list is filled in even when the invitation is not new, and it replaces the old contents:
    // alice's name from the earlier call is gone.
    EXPECT_EQ(waiting, (std::vector<std::string>{"bob"})) << "alice left, her invitation with her";
    // The page has to reload before its member's time runs out, or people would drop out of the
    // room between two reloads.
    EXPECT_LT(std::chrono::seconds(ChatRoom::RefreshSeconds), ChatRoom::PresenceTime);
}

}  // namespace
}  // namespace tdv::refservice::test
