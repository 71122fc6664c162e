// A real client and a peer that knows only the older protocol, each on a host of its own,
// with the reference service on a third: the client downloads from an older sharer found
// on the web site, retrying with the older banner after the current one is refused, and
// an older downloader with a ticket from the web site fetches a client's shared file.
// Every data block then carries the control bytes; a pause goes on, a cancel ends it.
#include "system_transfers/OlderProtocolPeer.h"
#include "support/TransferHostsTest.h"

#include <signal.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tdv::test;

constexpr int OlderPeerHost = 3;
constexpr const char* OlderFolder = "C:\\Oldies";  // the older sharer's folder, as it names it

// The fields of a one-entry download-list ticket: "1\n", kind, ".", length, ".", the
// scrambled description's bytes as decimals; unscrambled with the deployment's key A
// and split at "?". Empty when the ticket is not such a ticket.
std::vector<std::string> ticketFields(const std::string& ticket) {
    const std::size_t first = ticket.find('.'), second = ticket.find('.', first + 1);
    if (ticket.rfind("1\n", 0) != 0 || first == std::string::npos || second == std::string::npos) return {};
    std::string clear;
    for (std::size_t at = second + 1; at < ticket.size();) {
        const std::size_t comma = std::min(ticket.find(',', at), ticket.size());
        const std::size_t i = clear.size() % 10;
        const int key = std::stoi(std::string(TestScrambleKeyA).substr(2 * i, 2), nullptr, 16);
        clear += static_cast<char>(std::stoi(ticket.substr(at, comma - at)) ^ key);
        at = comma + 1;
    }
    std::vector<std::string> fields;
    for (std::size_t at = 0; at <= clear.size();) {
        const std::size_t mark = std::min(clear.find('?', at), clear.size());
        fields.push_back(clear.substr(at, mark - at));
        at = mark + 1;
    }
    return fields;
}

class OlderProtocolPeers : public TransferHostsTest {
protected:
    OlderProtocolPeers()
        : TransferHostsTest({.hosts = 4,
                             .members = {"alice:right-pw", "bob:bob-pw", "carol:carol-pw", "dave:dave-pw"}}) {
        // Block by block, each answered: a few megabytes are enough.
        song = mpeg1Layer3Header() + patterned(3 * 1000 * 1000 + 1234);
    }

    // Logs `member` in at the service from its host, as a client would; its session id,
    // empty when the service did not accept the member.
    std::string loginAtService(const std::string& member, const std::string& password, int listenPort, bool behindFW) {
        std::string session;
        onHost(OlderPeerHost, [&] {
            httplib::Client service(net.address(ServiceHost), port);
            service.set_connection_timeout(5);
            const std::string form = "IP=" + net.address(OlderPeerHost) + "&Port=" + std::to_string(listenPort) +
                                     "&Speed=DSL&TolvID=" + member + "&TolvPW=" + password +
                                     "&AcceptChat=0&behindFW=" + (behindFW ? "1" : "0") + "&Version=1.03";
            auto reply = service.Post("/stuff/tdv/MP3login.asp", form, "application/x-www-form-urlencoded");
            if (reply && reply->status == 200 && reply->body.rfind("Good?", 0) == 0) session = reply->body.substr(5);
        });
        return session;
    }

    // Posts the MP3 share list of a session: each file in the older sharer's folder, at 128 kbit/s, 44100 Hz.
    bool shareAtService(const std::string& session, const std::string& member,
                        const std::vector<std::pair<std::string, std::size_t>>& files) {
        std::string names, paths, sizes, freqs, bits, genres, empty;
        for (const auto& [name, size] : files) {
            const std::string bar = names.empty() ? "" : "|";
            names += bar + name;
            paths += bar + OlderFolder;
            sizes += bar + std::to_string(size);
            freqs += bar + "44100";
            bits += bar + "128";
            genres += bar + "0";
            if (!bar.empty()) empty += bar;
        }
        bool ok = false;
        onHost(OlderPeerHost, [&] {
            httplib::Client service(net.address(ServiceHost), port);
            service.set_connection_timeout(5);
            const std::string form = "UserID=" + session + "&Speed=DSL&TolvID=" + member +
                                     "&Num=" + std::to_string(files.size()) + "&Name=" + names + "&Path=" + paths +
                                     "&Size=" + sizes + "&Freq=" + freqs + "&Bits=" + bits + "&Genre=" + genres +
                                     "&Title=" + empty + "&Artist=" + empty + "&Album=" + empty +
                                     "&Comment=" + empty + "&Year=" + empty;
            auto reply = service.Post("/stuff/tdv/MP3share.asp", form, "application/x-www-form-urlencoded");
            ok = reply && reply->status == 200;
        });
        return ok;
    }
};

struct OlderSharerCase {
    const char* name;
    BlockScript script;
    const char* endLine;  // the downloader's history line, before " - " and the name
};

TEST_F(OlderProtocolPeers, AClientDownloadsFromAnOlderSharerBlockByBlock) {
    const OlderSharerCase cases[] = {
        {"oldone.mp3", {BlockScript::ToTheEnd}, "Completed download from carol"},
        {"oldpause.mp3", {BlockScript::PauseAfter, 120}, "Completed download from carol"},
        {"oldcancel.mp3", {BlockScript::CancelAfter, 200}, "carol cancelled download"},
    };
    std::unique_ptr<OlderProtocolSharer> carol;
    onHost(OlderPeerHost, [&] { carol = std::make_unique<OlderProtocolSharer>(net.address(OlderPeerHost)); });
    ASSERT_NE(carol->port(), 0);
    std::vector<std::pair<std::string, std::size_t>> list;
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Sizes that end in a short block; contents that differ from file to file.
        contents.push_back(mpeg1Layer3Header() + patterned(700 * 1000 + 333 * i).substr(i));
        carol->share(std::string(OlderFolder) + "\\" + cases[i].name, contents[i], cases[i].script);
        list.emplace_back(cases[i].name, contents[i].size());
    }
    const std::string session = loginAtService("carol", "carol-pw", carol->port(), false);
    ASSERT_FALSE(session.empty()) << "the service did not log the older sharer in";
    ASSERT_TRUE(shareAtService(session, "carol", list));
    carol->serve(TestOlderBanner, session, "carol");
    startDownloader();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const OlderSharerCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string term = std::string(c.name).substr(0, std::string(c.name).find('.'));
        const std::string ticket = ticketFromWebSite(term);
        ASSERT_FALSE(ticket.empty()) << "no ticket from the web site";
        handTicket(ticket);
        ASSERT_TRUE(downloader->waitFor(std::string(c.endLine) + " - " + c.name));

        const std::string got = readFile(downloaderHome + "/Downloads/" + c.name);
        if (c.script.action == BlockScript::CancelAfter) {
            // Every byte that came before the cancel is kept, for a later resume.
            EXPECT_EQ(got.size(), (c.script.block + 1) * OlderBlockBytes);
            EXPECT_TRUE(got == contents[i].substr(0, got.size())) << "the kept bytes differ from the file's";
        } else {
            EXPECT_TRUE(got == contents[i]) << got.size() << " bytes, not the file's " << contents[i].size();
        }

        // One refused connection with the current banner, then the whole dialogue with the
        // older one, recorded once the downloader has closed it.
        eventually([&] { return carol->served().size() >= 2 * (i + 1); });
        const auto served = carol->served();
        ASSERT_EQ(served.size(), 2 * (i + 1));
        EXPECT_EQ(served[2 * i].banner, TestCurrentBanner);
        EXPECT_EQ(served[2 * i].path, "");
        const OlderProtocolSharer::Served& s = served[2 * i + 1];
        EXPECT_EQ(s.banner, TestOlderBanner);
        EXPECT_EQ(s.peerName, "bob");
        EXPECT_EQ(s.path, std::string(OlderFolder) + "\\" + c.name);
        EXPECT_EQ(s.sizeText, std::to_string(contents[i].size()));
        EXPECT_EQ(s.offsetText, "0");
        EXPECT_EQ(s.answer, "OK");
        const std::size_t blocks = (contents[i].size() + OlderBlockBytes - 1) / OlderBlockBytes;
        const bool cancelled = c.script.action == BlockScript::CancelAfter;
        EXPECT_EQ(s.blocksSent, cancelled ? c.script.block + 1 : blocks);
        EXPECT_EQ(s.receiverBytes, std::string(cancelled ? c.script.block : blocks, 'O'));
        EXPECT_EQ(s.closedAtTheEnd, !cancelled) << "bytes after the last block, or no close";
        EXPECT_EQ(s.quietWhilePaused, c.script.action == BlockScript::PauseAfter) << "answered while paused";
    }
}

// The sender's host dies mid-file (the older sharer falls silent, the connection open),
// and the downloader is ended with SIGTERM before it gives up on the silence: every byte it
// received is in the file, the file stays listed as unfinished, and the next start, which
// scans the download folder, does not share it.
TEST_F(OlderProtocolPeers, ADownloadEndedWithTheProgramKeepsEveryByteAndIsNeverShared) {
    // Blocks go to the file ten at a time: 301 leave one in the write-behind buffer, and the
    // file is large enough for the media scan to take it.
    const std::size_t blocksSent = 301;
    const std::string content = mpeg1Layer3Header() + patterned(2 * 1000 * 1000);
    std::unique_ptr<OlderProtocolSharer> carol;
    onHost(OlderPeerHost, [&] { carol = std::make_unique<OlderProtocolSharer>(net.address(OlderPeerHost)); });
    ASSERT_NE(carol->port(), 0);
    carol->share(std::string(OlderFolder) + "\\oldcut.mp3", content, {BlockScript::SilentAfter, blocksSent - 1});
    const std::string session = loginAtService("carol", "carol-pw", carol->port(), false);
    ASSERT_FALSE(session.empty());
    ASSERT_TRUE(shareAtService(session, "carol", {{"oldcut.mp3", content.size()}}));
    carol->serve(TestOlderBanner, session, "carol");

    // bob downloads into the folder he shares.
    downloaderHome = root + "/bob";
    prepareProgramFolder(downloaderHome, "bob", "bob-pw");
    writeFile(downloaderHome + "/tdvInit.txt", initFileText({.connType = "DSL",
                                                           .downloads = downloaderHome + "/Shared",
                                                           .shared = downloaderHome + "/Shared",
                                                           .memberId = "bob",
                                                           .password = "bob-pw",
                                                           .keyB = setup().keyB}));
    downloader = startWindowed(DownloaderHost, downloaderHome, "bob");
    ASSERT_TRUE(downloader->waitFor("You are Sharing 0 Files"));
    handTicket(ticketFromWebSite("oldcut"));
    ASSERT_TRUE(eventually([&] { return carol->silent(); }));
    downloader->signal(SIGTERM);
    ASSERT_TRUE(downloader->waitForExit(20000));

    const std::string kept = readFile(downloaderHome + "/Shared/oldcut.mp3");
    EXPECT_EQ(kept.size(), blocksSent * OlderBlockBytes);
    EXPECT_TRUE(kept == content.substr(0, kept.size())) << "the kept bytes differ from the file's";
    EXPECT_EQ(occurrences(downloader->output(), "Lost connection"), 0) << "ended by the silence, not by the exit";
    const std::string listed = readFile(downloaderHome + "/tdvUnfinished.txt");
    // The download, then the ticket's way to its peer: kind, folder, address and port, ...
    const std::string download = "oldcut.mp3\t" + downloaderHome + "/Shared\tcarol\t" +
                                 std::to_string(content.size()) + "\t" + std::to_string(kept.size());
    const std::string peer = "\t0\t" + std::string(OlderFolder) + "\t" + net.address(OlderPeerHost) + "\t" +
                             std::to_string(carol->port()) + "\t";
    EXPECT_EQ(listed.substr(0, download.size() + peer.size()), download + peer);
    EXPECT_TRUE(listed.ends_with("\t44100\t128\n")) << listed;

    // The next start, after a crash too, shares nothing of it.
    downloader = startWindowed(DownloaderHost, downloaderHome, "bob");
    EXPECT_TRUE(downloader->waitFor("You are Sharing 0 Files"));
    downloader->signal(SIGKILL);
    ASSERT_TRUE(downloader->waitForExit(20000));
    downloader = startWindowed(DownloaderHost, downloaderHome, "bob");
    EXPECT_TRUE(downloader->waitFor("You are Sharing 0 Files"));
}

struct OlderDownloaderCase {
    BlockScript script;
    const char* endLine;  // the sharer's history line, before " - " and the path
};

TEST_F(OlderProtocolPeers, AnOlderDownloaderFetchesAClientsSharedFileBlockByBlock) {
    const OlderDownloaderCase cases[] = {
        {{BlockScript::ToTheEnd}, "Completed upload to dave"},
        {{BlockScript::PauseAfter, 300}, "Completed upload to dave"},
        {{BlockScript::CancelAfter, 500}, "dave cancelled uploading"},
    };
    startUploader(true);
    const std::string session = loginAtService("dave", "dave-pw", 1, true);
    ASSERT_FALSE(session.empty()) << "the service did not log the older downloader in";
    // What the older downloader knows of the file is what the web site's ticket says.
    const auto fields = ticketFields(ticketFromWebSite("song", OlderPeerHost));
    ASSERT_GE(fields.size(), 9u) << "no download ticket from the web site";
    const std::string folder = fields[0], name = fields[1], host = fields[2];
    EXPECT_EQ(name, "song.mp3");
    EXPECT_EQ(host, net.address(UploaderHost));
    ASSERT_EQ(fields[4], std::to_string(song.size()));
    const std::string path = folder + "\\" + name;
    const std::string sharedPath = uploaderHome + "/Shared/song.mp3";

    std::map<std::string, int> ends;  // history line -> times expected so far
    for (const OlderDownloaderCase& c : cases) {
        SCOPED_TRACE(c.endLine + std::string(" after block ") + std::to_string(c.script.block));
        OlderDownload d;
        onHost(OlderPeerHost, [&] {
            d = fetchAsOlderPeer(host, std::stoi(fields[3]), TestOlderBanner, session, "dave", path, song.size(),
                                 c.script);
        });
        // The client answers an older peer with the older banner, and the request with "go on".
        EXPECT_EQ(d.bannerAnswered, TestOlderBanner);
        EXPECT_EQ(d.peerName, "alice");
        ASSERT_EQ(d.code, 3);
        ASSERT_TRUE(d.offered) << "no \"Begin\" before the data";
        const std::size_t blocks = (song.size() + OlderBlockBytes - 1) / OlderBlockBytes;
        if (c.script.action == BlockScript::CancelAfter) {
            EXPECT_EQ(d.data.size(), (c.script.block + 1) * OlderBlockBytes);
            EXPECT_TRUE(d.data == song.substr(0, d.data.size())) << "the bytes sent differ from the song's";
            EXPECT_EQ(d.senderBytes, std::string(c.script.block + 1, 'O'));
        } else {
            EXPECT_TRUE(d.data == song) << d.data.size() << " bytes, not the song's " << song.size();
            EXPECT_EQ(d.senderBytes, std::string(blocks, 'O'));
            EXPECT_TRUE(d.closedAtTheEnd) << "bytes after the last block, or no close";
            EXPECT_EQ(d.quietWhilePaused, c.script.action == BlockScript::PauseAfter) << "sent on while paused";
        }
        ASSERT_TRUE(uploader->waitFor(std::string(c.endLine) + " - " + sharedPath, ++ends[c.endLine]));
    }
    // Each transfer ended with exactly one line of its own.
    for (const auto& [line, times] : ends) EXPECT_EQ(occurrences(uploader->output(), line), times) << line;
}

}  // namespace
