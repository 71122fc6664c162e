#pragma once
// Flags of the service session read without a lock.
namespace tdv::service {

// Set by the leech report when nothing is shared; slows the heartbeat down.
void setLeechMode(bool on);
bool leechMode();

// Starts true; cleared when the user declines an optional update.
void setOfferUpdates(bool on);
bool offerUpdates();

}  // namespace tdv::service
