// The headless client serves its shared files: a peer that connects to it gets a shared
// file and nothing outside the shares, and a peer behind which the client cannot be
// reached has its request relayed by the reference service and the file pushed to it.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "platform/Deployment.h"
#include "platform/Socket.h"
#include "support/ClientAndServiceTest.h"
#include "support/TestFiles.h"
#include "transfer/protocol/PeerConnection.h"

namespace {

using namespace tdv::test;
namespace fs = std::filesystem;
using tdv::transfer::PeerConnection;

std::string patterned(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 13 + i / 241) & 0xFF);
    return bytes;
}

// One side of the peer handshake, as a downloading client speaks it.
bool introduce(PeerConnection& s) {
    const std::string banner = tdv::platform::deployment()->CurrentBanner;
    return s.sendCode(0) && s.sendString(banner) && s.expectOk() && s.sendString("9009") &&
           s.sendString("carol") && s.expectOk();
}
bool takeIntroduction(PeerConnection& s) {
    std::string banner, id, name;
    return s.receiveCode() == 0 && s.receiveString(banner) && s.sendOk() && s.receiveString(id) &&
           s.receiveString(name) && s.sendOk();
}

// After code 3: the offer, "OK", then the data up to the uploader's close.
std::string acceptAndRead(PeerConnection& s) {
    char begin[5];
    if (s.receiveExact(begin, 5) != 5 || std::string(begin, 5) != "Begin" || !s.sendBytes("OK")) return "<no offer>";
    std::string data;
    char buffer[65536];
    for (long n; (n = s.readBytes(buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<std::size_t>(n));
    return data;
}

class UploadSystem : public ClientAndServiceTest {
protected:
    UploadSystem()
        : ClientAndServiceTest({.keyB = "C4187D2E9B60F35AA1D7",
                                .formNotice = "Tolvane Dovrel upload test form",
                                .timeScale = "0.01"}) {}

    void SetUp() override {
        startService();
        home = fs::canonical(dir.path()).string() + "/home";
        shared = home + "/Shared";
        outside = home + "/Private";
        fs::create_directories(shared);
        fs::create_directories(outside);
        // A real MP3 head, so the client shares one file and beats as often as a client
        // behind a firewall does.
        song = mpeg1Layer3Header() + patterned(600000);  // above the size the scan shares
        writeFile(shared + "/song.mp3", song);
        writeFile(outside + "/secret.mp3", "not for peers");
        fs::create_symlink(outside, shared + "/private");
        writeFile(home + "/tdvInit.txt", initFileText({.connType = "DSL",
                                                       .downloads = home + "/Downloads",
                                                       .shared = shared,
                                                       .memberId = "alice",
                                                       .password = "right-pw",
                                                       .keyB = setup().keyB}));
        client = launchClient(home, {"--headless"});
        ASSERT_TRUE(client->waitFor("You are Logged in as alice"));
        ASSERT_TRUE(client->waitFor("You are Sharing 1 File"));
    }

    // What the service was told at login (the client's listening port, its session).
    std::string loginField(const std::string& name) {
        auto logins = lines(admin().get("/admin/requests?page=/stuff/tdv/MP3login.asp").value_or(""));
        if (logins.empty()) return {};
        const std::string& line = logins[0];
        const std::size_t at = line.find(name + "=");
        if (at == std::string::npos) return {};
        const std::size_t from = at + name.size() + 1;
        return line.substr(from, line.find('&', from) - from);
    }
    std::string aliceSession() {
        for (const auto& line : lines(admin().get("/admin/sessions").value_or("")))
            if (line.rfind("alice ", 0) == 0) return line.substr(6, line.find(' ', 6) - 6);
        return {};
    }

    // A direct request for `path` (folder and name joined with "\"): the code the client
    // answers with, and for code 3 the data it sends from the offset on.
    int request(const std::string& path, std::size_t size, std::size_t offset, std::string* data = nullptr) {
        tdv::platform::TcpSocket handle;
        if (!handle.connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(loginField("Port"))))) return -2;
        PeerConnection s(std::move(handle), tdv::platform::systemClock());
        if (!introduce(s) || !takeIntroduction(s)) return -3;
        if (!s.sendCode(5) || !s.sendString(path) || !s.sendString(std::to_string(size)) ||
            !s.sendString(std::to_string(offset)))
            return -4;
        const int code = s.receiveCode();
        if (code == 3 && data) *data = acceptAndRead(s);
        return code;
    }

    std::string home, shared, outside, song;
};

TEST_F(UploadSystem, APeerGetsSharedFilesAndNothingOutsideTheShares) {
    std::string data;
    EXPECT_EQ(request(shared + "\\song.mp3", song.size(), 0, &data), 3);
    EXPECT_TRUE(data == song) << data.size() << " bytes";
    EXPECT_EQ(request(shared + "\\song.mp3", song.size(), 123456, &data), 3);
    EXPECT_TRUE(data == song.substr(123456)) << data.size() << " bytes";
    EXPECT_EQ(request(shared + "\\song.mp3", song.size() - 1, 0), 2) << "another size";

    for (const std::string& path : {shared + "\\..\\Private\\secret.mp3", outside + "/secret.mp3",
                                    shared + "\\private\\secret.mp3", std::string("Private\\secret.mp3")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(request(path, 13, 0), 2);
    }
}

TEST_F(UploadSystem, ARelayedRequestIsPushedToTheRequester) {
    // The requester: a port it listens on, and a visitor's session at the service that
    // announced it (the service relays only to the listener a session logged in with).
    tdv::platform::TcpSocket listener;
    ASSERT_TRUE(listener.bind("127.0.0.1", 0) && listener.listen(2));
    const auto login = admin().post("/stuff/tdv/MP3login.asp",
                                    "IP=127.0.0.1&Port=" + std::to_string(listener.localPort()) +
                                        "&Speed=DSL&TolvID=Visitor&TolvPW=Kestrel&AcceptChat=0&behindFW=1&Version=1.65a");
    ASSERT_TRUE(login && login->rfind("Good?", 0) == 0) << login.value_or("<no reply>");
    const std::string requester = login->substr(5);
    const auto relay = [&](const std::string& folder, const std::string& name, std::size_t size) {
        return admin().get("/stuff/tdv/MP3request.asp?Requester=" + requester + "&UserID=" + aliceSession() +
                           "&Filepath=" + folder + "&Filename=" + name + "&Size=" + std::to_string(size) +
                           "&Port=" + std::to_string(listener.localPort()) + "&IP=127.0.0.1");
    };
    // The push as the requester sees it: the file offered with code 4, then the data
    // from the offset it answers with.
    const auto takePush = [&](std::string* name, std::string* data) {
        if (!listener.readableWithin(60000)) return false;
        PeerConnection s(listener.accept(), tdv::platform::systemClock());
        std::string size;
        if (!takeIntroduction(s) || !introduce(s) || s.receiveCode() != 4 || !s.receiveString(*name) ||
            !s.receiveString(size) || !s.sendString("1000") || !s.sendCode(3))
            return false;
        *data = acceptAndRead(s);
        return true;
    };

    ASSERT_EQ(relay(shared, "song.mp3", song.size()), "Ok");
    std::string name, data;
    ASSERT_TRUE(takePush(&name, &data));
    EXPECT_EQ(name, "song.mp3");
    EXPECT_TRUE(data == song.substr(1000)) << data.size() << " bytes";

    // A relayed path out of the shares is offered (the client does not know before it has
    // connected) but nothing is sent.
    ASSERT_EQ(relay(shared + "/../Private", "secret.mp3", 13), "Ok");
    ASSERT_TRUE(takePush(&name, &data));
    EXPECT_EQ(name, "secret.mp3");
    EXPECT_EQ(data, "<no offer>");
}

}  // namespace

int main(int argc, char** argv) { return tdv::test::clientAndServiceMain(argc, argv); }
