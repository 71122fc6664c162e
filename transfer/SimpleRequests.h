#pragma once
// Codes 2 and 3: the peer has not got the file; go on.
#include "transfer/mp3dSockreq.h"

namespace tdv::core {
class HistorySink;
}

namespace tdv::transfer {

// Code 2: "RX file not found on other machine" in the history log; the connection ends.
class mp3dSockFileNotFound : public mp3dSockreq {
public:
    explicit mp3dSockFileNotFound(core::HistorySink& history) : history_(history) {}
    bool perform(mp3dSocket& socket) override;

private:
    core::HistorySink& history_;
};

// Code 3: the connection goes on to the next code.
class mp3dSockContinue : public mp3dSockreq {
public:
    bool perform(mp3dSocket&) override { return true; }
};

}  // namespace tdv::transfer
