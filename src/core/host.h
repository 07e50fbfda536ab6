// The user-facing host seam: what the portable core asks of whoever shows it
// (the dialog program, the command line, or a recorder in tests).
#pragma once

namespace fw {

// Which window owns a warning box. The dialog program maps these onto its
// windows; the command line ignores them.
enum class Owner { MainDialog, AboutBox, None };

class Host {
public:
    virtual ~Host() = default;

    // A warning box (exclamation icon, OK button); returns once the user has
    // closed it. `taskModal` asks for task-modal behaviour where the platform
    // has it (the scanner message boxes).
    virtual void ShowWarning(const char* text, const char* caption,
                             Owner owner = Owner::MainDialog,
                             bool taskModal = false) = 0;

    // Paints the progress bar at `percent` (0..100).
    virtual void ShowProgress(int percent) = 0;

    // Dispatches at most one pending window message without waiting, then
    // shows the wait cursor again. Never blocks.
    virtual void PumpMessages() = 0;

    // While a device request is pending: rests up to `ms` milliseconds, and
    // returns at once when a window message arrives. The default rests not at all.
    virtual void RestWhilePending(int ms) { (void)ms; }

    // Switches to the wait cursor and keeps the replaced one.
    virtual void SetBusyCursor() = 0;

    // Shows the cursor kept by the last SetBusyCursor again.
    virtual void RestoreCursor() = 0;
};

}  // namespace fw
