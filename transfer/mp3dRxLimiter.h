#pragma once
// The slot ticket of one download: it lives on the download's thread from the start of
// its admission wait to the end of the transfer, and holds a reference on the record.
#include <cstdint>

namespace tdv::transfer {

class DownloadSlots;
class mp3dSocket;
class mp3dSong;

class mp3dRxLimiter {
public:
    mp3dRxLimiter(DownloadSlots& slots, mp3dSocket& socket, mp3dSong& song);
    ~mp3dRxLimiter();  // leaves the lists and gives the reference back, if not done yet
    mp3dRxLimiter(const mp3dRxLimiter&) = delete;
    mp3dRxLimiter& operator=(const mp3dRxLimiter&) = delete;

    bool waiting = false;         // put on the waiting list
    bool timedOut = false;        // the sender was silent for too long
    bool lost = false;            // the sender's message or our answer broke off
    std::uint64_t lastHeard = 0;  // tick the sender last said something
    mp3dSocket* socket;
    mp3dSong* song;

private:
    friend class DownloadSlots;
    DownloadSlots& slots_;
    bool released_ = false;
};

}  // namespace tdv::transfer
