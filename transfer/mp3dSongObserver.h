#pragma once
// What a window learns about a transfer: seventeen operations, in this slot order. Each
// receives the record first; a text is valid only during the call. They run on the
// transfer's thread (or the cancelling one) with the record's lock held, so an
// observer returns quickly and never waits for another thread; it may read the record's
// fields but raises no events on it.
#include <string>

namespace tdv::transfer {

class mp3dSong;

class mp3dSongObserver {
public:
    virtual ~mp3dSongObserver() = default;

    virtual void transferStarted(mp3dSong& song) = 0;                            // 0
    virtual void transferRetrying(mp3dSong& song) = 0;                           // 1
    virtual void connectFailed(mp3dSong& song) = 0;                              // 2, terminal
    virtual void statusText(mp3dSong& song, const std::string& text) = 0;        // 3
    virtual void handshakeFailed(mp3dSong& song) = 0;                            // 4, terminal
    virtual void unusedSlot5(mp3dSong&) {}                                       // 5, never raised
    virtual void rateText(mp3dSong& song, const std::string& text) = 0;          // 6
    virtual void timeLeftText(mp3dSong& song, const std::string& text) = 0;      // 7
    virtual void completed(mp3dSong& song, const std::string& text) = 0;         // 8, terminal
    virtual void cancelled(mp3dSong& song) = 0;                                  // 9, terminal
    virtual void sizeText(mp3dSong&, const std::string&) {}                      // 10, never raised
    virtual void progressText(mp3dSong& song, const std::string& text) = 0;      // 11
    virtual void interrupted(mp3dSong& song, const std::string& text) = 0;       // 12, terminal
    virtual void percentText(mp3dSong& song, const std::string& text) = 0;       // 13
    virtual void fileNameText(mp3dSong& song, const std::string& text) = 0;      // 14
    virtual void fileError(mp3dSong& song, const std::string& path) = 0;         // 15, terminal
    virtual void peerNameText(mp3dSong& song, const std::string& text) = 0;      // 16
};

}  // namespace tdv::transfer
