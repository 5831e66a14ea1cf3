// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal closed) stop the tool
// cleanly: the handler only sets a flag; the work loops poll it and unwind,
// removing unfinished outputs. A second such signal ends the tool at once,
// removing the temporary files that are registered here on its way out.
// A signal that was ignored when the tool started (nohup) stays ignored.
// SIGPIPE is ignored: a closed standard error or output loses the messages,
// never the job or the cleanup of its temporary file.
#pragma once

namespace pellux::cli {

// The exit status of a stopped run.
inline constexpr int kExitInterrupted = 130;

void installInterruptHandler();
// Throws Interrupted when a stop was requested.
void checkInterrupt();

// The temporary file `path` is removed if the tool is stopped at once.
// Returns its slot for unregisterTemporary, or -1 when every slot is taken
// (the file is then only removed by the unwinding of a first stop).
int registerTemporary(const char* path);
void unregisterTemporary(int slot);

}  // namespace pellux::cli
