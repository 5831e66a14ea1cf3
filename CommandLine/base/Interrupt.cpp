#include "Interrupt.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>

#include "UsageError.h"

namespace pellux::cli {

namespace {

volatile std::sig_atomic_t g_stop = 0;

// The temporary files a stop at once removes. A slot's path is written
// before it is marked used and only read while it is, so the handler never
// sees half a name; std::atomic<bool> is lock-free and so safe in a handler.
struct TemporarySlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
TemporarySlot g_temporaries[4];

extern "C" void onStopSignal(int) {
    if (g_stop == 0) {
        g_stop = 1;
        return;
    }
    // A second stop: only async-signal-safe calls from here on.
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.used.load()) unlink(slot.path);
    }
    static const char message[] =
        "pellux-stretch: stopped at once; the unfinished output was removed\n";
    const ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    static_cast<void>(ignored);
    _exit(kExitInterrupted);
}

}  // namespace

void installInterruptHandler() {
    // A message that cannot be written (standard error a closed pipe) is
    // lost, not a reason to end a job: the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start stays ignored: nohup ignores SIGHUP
        // so that a render outlives its terminal, and a shell ignores SIGINT
        // for what it runs in the background.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

void checkInterrupt() {
    if (g_stop != 0) throw Interrupted();
}

int registerTemporary(const char* path) {
    if (std::strlen(path) >= PATH_MAX) return -1;
    for (int i = 0; i < static_cast<int>(std::size(g_temporaries)); ++i) {
        TemporarySlot& slot = g_temporaries[i];
        if (slot.used.load()) continue;
        std::strcpy(slot.path, path);
        slot.used.store(true);
        return i;
    }
    return -1;
}

void unregisterTemporary(int slot) {
    if (slot >= 0) g_temporaries[slot].used.store(false);
}

}  // namespace pellux::cli
