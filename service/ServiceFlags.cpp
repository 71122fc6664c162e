/*
 * Two process-wide atomic switches, so threads can set and read them without sharing a lock.
 */
#include "service/ServiceFlags.h"

#include <atomic>

namespace tdv::service {

namespace {
std::atomic<bool> leech{false};
std::atomic<bool> offer{true};
}  // namespace

void setLeechMode(bool on) { leech = on; }
bool leechMode() { return leech; }
void setOfferUpdates(bool on) { offer = on; }
bool offerUpdates() { return offer; }

}  // namespace tdv::service
