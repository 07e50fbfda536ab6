// Stopping a command on SIGINT, SIGTERM or SIGHUP (command line, Linux build).
#include <signal.h>
#include <unistd.h>

#include "cli/interrupt.h"
#include "core/interrupt.h"
#include "serial/port_posix.h"

namespace fw {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first stop ends the command through its failure path. A second one ends
// the program at once, but not before every open serial port is put back.
void OnStopSignal(int signal) {
    if (InterruptSignal() == 0) {
        RequestInterrupt(signal);
        return;
    }
    RestoreOpenPortsNow();
    _exit(InterruptExitStatus(signal));
}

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
    action.sa_flags = 0;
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
