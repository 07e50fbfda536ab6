// Stopping a command on SIGINT, SIGTERM or SIGHUP (command line, Linux build).
#include <signal.h>

#include "cli/interrupt.h"
#include "core/interrupt.h"

namespace fw {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnStopSignal(int signal) { RequestInterrupt(signal); }

}  // namespace

const char* InterruptName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // No SA_RESTART: a waiting call returns, so the wait notices at once.
    // SA_RESETHAND: a second signal of the kind ends a command that does not stop.
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigset_t ours;
    sigemptyset(&ours);
    for (int signal : kSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&ours, signal);
    }
    sigprocmask(SIG_UNBLOCK, &ours, nullptr);
}

}  // namespace fw
