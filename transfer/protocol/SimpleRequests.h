#pragma once
// Codes 2 and 3: the peer has not got the file; go on.
#include "transfer/protocol/RequestHandler.h"

namespace tdv::core {
class HistorySink;
}

namespace tdv::transfer {

// Code 2: "RX file not found on other machine" in the history log; the connection ends.
class FileNotFoundHandler : public RequestHandler {
public:
    explicit FileNotFoundHandler(core::HistorySink& history) : history_(history) {}
    bool perform(PeerConnection& socket) override;

private:
    core::HistorySink& history_;
};

// Code 3: the connection goes on to the next code.
class ContinueHandler : public RequestHandler {
public:
    bool perform(PeerConnection&) override { return true; }
};

}  // namespace tdv::transfer
