// The reference service's password hasher: one process per core, each hashing
// in an address space of its own, so that the 64 MiB Argon2 mappings made and
// dropped for every hash never wait on (or hold up) the service's memory map.
// Its standard input is the channel to the service; it ends when that closes.
#include "platform/LocalSocket.h"
#include "platform/ThreadPriority.h"
#include "refservice/HashWorker.h"
#include "refservice/Passwords.h"

#include <cstdio>
#include <unistd.h>

int main() {
    using namespace tdv;
    if (!refservice::initSodium()) {
        std::fprintf(stderr, "tolvane-refservice-hasher: libsodium cannot be initialised\n");
        return 1;
    }
    platform::yieldPriorityToOthers();  // a refusal leaves the hashes at normal priority, slower pages only
    platform::LocalSocket channel(STDIN_FILENO);
    return refservice::serveHashRequests(channel);
}
