// A request to stop, made by a signal (SIGINT, SIGTERM, SIGHUP) while a long
// operation runs in the command line (all platforms; nothing sets it in the dialog).
// The signal handler only records the signal; the operation notices it at its
// next check and ends through its ordinary failure path. This is the one
// process-wide stop of the console: every run of the process answers it, each
// telling where it stood through its own StopStage (core/stop_stage.h).
#pragma once

namespace fw {

// Records `signal` (the first one wins); safe to call from a signal handler.
void RequestInterrupt(int signal);

// The signal that asked to stop, or 0.
int InterruptSignal();
inline bool InterruptRequested() { return InterruptSignal() != 0; }

// Forgets the request (tests; the command line between runs).
void ClearInterrupt();

}  // namespace fw
