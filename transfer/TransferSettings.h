#pragma once
// What the transfer engine needs of the settings store. Called from transfer threads,
// simulX() also while a slot list is locked: it must be cheap, safe from any thread and
// never wait for the window thread.
#include <cstdint>

namespace tdv::transfer {

class TransferSettings {
public:
    virtual ~TransferSettings() = default;
    // The most downloads, and separately the most uploads, that run at once.
    virtual int simulX() = 0;
    // Stores the peer listening port that passed the port probe (the PortNum value).
    virtual void writePortNum(std::uint16_t port) = 0;
};

}  // namespace tdv::transfer
