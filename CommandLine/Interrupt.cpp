/*
 * Turns SIGINT and SIGTERM into a flag that checkInterrupt raises as an exception from ordinary
 * code.
 */
#include "Interrupt.h"

#include <csignal>

#include "UsageError.h"

namespace pellux::cli {

namespace {

volatile std::sig_atomic_t g_stop = 0;

// Throwing out of a signal handler is undefined behaviour, hence the flag.
extern "C" void onStopSignal(int) { g_stop = 1; }

}  // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void checkInterrupt() {
    if (g_stop != 0) throw Interrupted();
}

}  // namespace pellux::cli
