#pragma once
// A Napster gateway with its own clock and session values, a scripted service (accounting,
// results and the napigator list), a test Napster server and a redirector naming it, all
// on loopback. The redirector refuses 127.0.0.1, so the Napster side lives on 127.0.0.2.
#include "FakeNapServer.h"
#include "core/SessionValues.h"
#include "napster/Napster.h"
#include "napster/ResultsPost.h"
#include "napster/SessionAccount.h"
#include "support/FakeService.h"
#include "support/ManualClock.h"
#include "support/ScopedDeployment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tdv::napster::test {

inline const std::string TestReplyNotice = "Tolvane Dovrel service notice, 40 bytes.";
inline const std::string TestFormNotice = "Tolvane Dovrel form notice";
inline const std::string TestSessionId = "sess42";
inline const std::string ListPage = "/servers.php";  // the path the scripted service keys pages by

class NapsterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The account reply is this notice followed directly by the credentials, so its length
        // decides where the nick begins.
        ASSERT_EQ(TestReplyNotice.size(), 40u);
        deployment.change([&](platform::Deployment& d) {
            d.DefaultServiceHost = service.host();
            d.ReplyNotice = TestReplyNotice;
            d.FormNotice = TestFormNotice;
            d.NapsterRedirectorHost = redirector.host();
            d.NapigatorHost = service.host();
        });
        values.setServiceHost(service.host());
        values.setSessionUserId(TestSessionId);
        values.setListener({"10.0.0.7", "6699", false});
        values.setLoggedOut(false);
        service.script(AccountPath, {TestReplyNotice + "napuser nappass"});
        service.script(ResultsPath, {"Spam?Ok"});
        service.status(ListPage, 404);
        redirector.setReplies({napServer.redirectorReply()});
    }
    // Runs before the members are destroyed, so the gateway goes while the clock, the values and
    // the fakes still exist.
    void TearDown() override { napster.reset(); }

    Napster& gateway() {
        if (!napster) napster = std::make_unique<Napster>(NapsterCollaborators{clock, values});
        return *napster;
    }
    // Runs fn with napsterLock held, as the gateway's callers do.
    template <typename F>
    auto locked(F&& fn) {
        platform::LockGuard hold(gateway().napsterLock());
        return fn(gateway());
    }
    std::vector<tdv::test::SeenRequest> accountRequests(const std::string& mode) const {
        std::vector<tdv::test::SeenRequest> out;
        // Matching the end of the body works because accountFormBody writes Mode as its last
        // field.
        for (const auto& r : service.requests(AccountPath))
            if (r.body.ends_with("&Mode=" + mode)) out.push_back(r);
        return out;
    }
    static std::string ticket(const std::string& term, const std::string& queryId, int connection = 1,
                              const std::string& fields = "0?0?-1?100?") {
        // ticket("blue", "q1") gives the keyword, then "blue"<<<0?0?-1?100?q1?1?. The query id
        // follows fields directly, so a custom fields text must end in a question mark.
        return std::string(SearchTicketKeyword) + "\"" + term + "\"<<<" + fields + queryId + "?" +
               std::to_string(connection) + "?";
    }
    static FakeNapServer::File file(const std::string& nick, const std::string& name, const std::string& md5,
                                    int linkSpeed = 3) {
        FakeNapServer::File f;
        f.nick = nick;
        f.fileName = name;
        f.md5 = md5;
        // The size follows the name's length, so "a.mp3" gets 1005 and names of different length
        // get different sizes.
        f.size = 1000 + static_cast<int>(name.size());
        f.linkSpeed = linkSpeed;
        return f;
    }

    tdv::test::ScopedDeployment deployment;
    tdv::test::ManualClock clock;
    core::SessionValues values;
    tdv::test::FakeService service;
    FakeNapServer napServer{"127.0.0.2"};
    FakeRedirector redirector{"127.0.0.2"};
    // Null until gateway() is first called.
    std::unique_ptr<Napster> napster;
};

}  // namespace tdv::napster::test
