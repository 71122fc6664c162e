/*
 * Uses one signal set for both blocking and waiting, because sigwait needs its signals blocked
 * beforehand; otherwise their default action could end the process before the waiting thread takes
 * them.
 */
#include "platform/Signals.h"

#include <csignal>
#include <pthread.h>

namespace tdv::platform {

namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void blockTerminationSignals() {
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForTerminationSignal() {
    const sigset_t set = terminationSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) return signal;
    }
}

}  // namespace tdv::platform
