// Ctrl-C (SIGINT) and SIGTERM stop the tool cleanly: the handler only sets a
// flag; the work loops poll it and unwind, removing partial outputs.
#pragma once

namespace pellux::cli {

void installInterruptHandler();
// Throws Interrupted when a stop was requested.
void checkInterrupt();

}  // namespace pellux::cli
