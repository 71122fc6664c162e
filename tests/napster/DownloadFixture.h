#pragma once
// The Napster gateway with its downloads: the push listener on a free loopback port, the
// receive loop a BufferReceiver, and Napster download records the test builds the way the
// ticket handler does, each followed by an observer of its own.
#include "BufferReceiver.h"
#include "FakeNapUser.h"
#include "NapsterFixture.h"
#include "napster/NapsterDownloads.h"
#include "support/Eventually.h"
#include "transfer/RecordingObserver.h"

#include <deque>
#include <stdexcept>
#include <memory>

namespace tdv::napster::test {

inline const std::string UserFileName = "C:\\Music\\Blue Moon.mp3";
inline const std::string StoredName = "Blue Moon.mp3";

// Bytes that begin with digits, so a size announcement read past its end shows.
inline std::string fileContent(std::size_t size) {
    std::string s(size, '\0');
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    if (size >= 2) s[0] = s[1] = '7';
    return s;
}

class DownloadTest : public NapsterTest {
protected:
    void SetUp() override {
        NapsterTest::SetUp();
        // Time-outs of a few real seconds at most: a silent user ends a dialogue quickly.
        clock.setSocketScale(0.05);
    }
    void TearDown() override {
        downloads.reset();
        for (const transfer::TransferRef& song : songs)
            if (!song->ended()) song->cancel();
        songs.clear();
        NapsterTest::TearDown();
    }

    NapsterDownloads& napDownloads() {
        if (!downloads) {
            downloads = std::make_unique<NapsterDownloads>(
                NapsterDownloadCollaborators{gateway(), clock, values, receiver, {"127.0.0.1", 0}});
            // The push listener takes a free port when it first opens.
            napServer.setPushPort([d = downloads.get()] { return d->pushListener().port(); });
        }
        return *downloads;
    }

    // A record as the Napster ticket makes it; the test holds it until the end.
    transfer::TransferRecord& record(const std::string& md5, std::size_t size, const std::string& fileName = StoredName,
                               const std::string& resumeOffset = "0") {
        transfer::TransferRef song = transfer::TransferRecord::forNapster();
        song->kind = transfer::KindNapster;
        song->retriesLeft = NapsterDownloadRetries;
        song->fileName = fileName;
        song->sizeText = std::to_string(size);
        song->napsterMd5 = md5;
        song->resumeOffset = resumeOffset;
        song->localDir = "/downloads";
        song->addObserver(&observers.emplace_back());
        songs.push_back(song);
        return *song;
    }
    tdv::test::RecordingObserver& observerOf(const transfer::TransferRecord& song) {
        for (std::size_t i = 0; i < songs.size(); ++i)
            if (songs[i].get() == &song) return observers[i];
        throw std::logic_error("not a record of this test");
    }

    // The way the service's search puts a user's file into the cache.
    void findOnServer(const std::string& term) {
        ASSERT_TRUE(gateway().startServiceSearch(ticket(term, "q1")));
        ASSERT_TRUE(gateway().waitForSearches(30000));
    }
    bool waitingForRetry(const transfer::TransferRecord& song) {
        return tdv::test::eventually([&] { return napDownloads().isWaitingForRetry(song); });
    }
    bool downloadsEnded() {
        return tdv::test::eventually([&] { return napDownloads().runningDownloads() == 0; });
    }

    BufferReceiver receiver;
    std::deque<tdv::test::RecordingObserver> observers;
    std::vector<transfer::TransferRef> songs;
    std::unique_ptr<NapsterDownloads> downloads;
};

}  // namespace tdv::napster::test
