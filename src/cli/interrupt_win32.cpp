// Stopping a command on Ctrl+C, Ctrl+Break or the console closing (command line,
// Windows build). The console runs the handler on a thread of its own, so it
// only records the request; the command notices it at its next look.
#include <windows.h>

#include <atomic>

#include "cli/interrupt.h"
#include "core/interrupt.h"

namespace fw {
namespace {

// The numbers the C runtime gives these events, so that the exit status reads
// as on POSIX (130 for Ctrl+C); a closed console counts as a hang-up (129).
constexpr int kCtrlC = 2;
constexpr int kConsoleClosed = 1;
constexpr int kCtrlBreak = 21;

std::atomic<int> g_ctrlC{0};
std::atomic<int> g_ctrlBreak{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            // A second press of the same key ends the program at once.
            if (g_ctrlC.fetch_add(1) > 0) return FALSE;
            RequestInterrupt(kCtrlC);
            return TRUE;
        case CTRL_BREAK_EVENT:
            if (g_ctrlBreak.fetch_add(1) > 0) return FALSE;
            RequestInterrupt(kCtrlBreak);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The system ends the process as soon as this returns: keep it
            // alive while the command ends through its failure path (the
            // program's own exit, or the system's time limit, ends this wait).
            RequestInterrupt(kConsoleClosed);
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

const char* InterruptName(int signal) {
    switch (signal) {
        case kCtrlC: return "Ctrl+C";
        case kCtrlBreak: return "Ctrl+Break";
        case kConsoleClosed: return "the console closing";
        default: return "a console event";
    }
}

void InstallInterruptHandlers() {
    g_ctrlC.store(0);
    g_ctrlBreak.store(0);
    // A parent may have started us with Ctrl+C ignored: take it back.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace fw
