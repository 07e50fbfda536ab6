// A request to stop, made by a signal (SIGINT, SIGTERM, SIGHUP) while a long
// operation runs in the command line (all platforms; nothing sets it in the dialog).
// The signal handler only records the signal; the operation notices it at its
// next check and ends through its ordinary failure path.
#pragma once

#include <string>

namespace fw {

// Records `signal` (the first one wins); safe to call from a signal handler.
void RequestInterrupt(int signal);

// The signal that asked to stop, or 0.
int InterruptSignal();
inline bool InterruptRequested() { return InterruptSignal() != 0; }

// Where the operation noticed the request, told by the first place that did
// ("while writing out.sum"); empty until then. Not for signal handlers.
void NoteInterruptedAt(const std::string& where);

// What a long command is doing now ("while sending the firmware (...)"),
// set as it goes from one stage to the next. A stop names the stage it came
// in; the place noted above only when no stage was set. The stage belongs to
// the calling thread: each worker of a many-device run tells its own.
void SetInterruptStage(const std::string& stage);

// The calling thread's stage, else the noted place; empty when neither was told.
std::string InterruptedAt();

// Forgets the request, the place and the calling thread's stage (tests; the
// command line between runs).
void ClearInterrupt();

}  // namespace fw
