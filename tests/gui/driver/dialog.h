// A dialog window of the program under test, read and used through its controls (Windows, tests).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/pixels.h"

namespace fw::gui {

// How long a wait lasts unless the caller says otherwise.
inline constexpr int kWaitMs = 20000;

// Polls `done` until it holds; after `ms` throws DriverError naming `what`
// and listing the windows of process `processId`.
void WaitUntil(const std::function<bool()>& done, const std::string& what, DWORD processId, int ms = kWaitMs);

// One dialog of another process. Every call that names a control throws
// DriverError when the dialog has no such control.
class Dialog {
public:
    Dialog() = default;
    Dialog(HWND window, DWORD processId) : window_(window), processId_(processId) {}

    HWND Handle() const { return window_; }
    DWORD ProcessId() const { return processId_; }
    bool IsOpen() const;
    std::string Caption() const;

    HWND Control(int id) const;
    bool Has(int id) const;
    std::string Text(int id) const;
    bool Enabled(int id) const;
    bool Visible(int id) const;
    bool Checked(int id) const;
    std::vector<std::string> ComboItems(int id) const;
    int ComboSelection(int id) const;  // -1 when nothing is selected

    // Presses a button the way the button itself does when clicked (BM_CLICK).
    // The click is queued as a sent message, so every later read is answered
    // after it, or, when the click opens a modal dialog, from inside that.
    // Throws for a control that a person could not click (hidden, disabled,
    // or in a dialog disabled by a modal one on top).
    void Click(int id) const;

    // Selects entry `index` of combo box `id` (CB_SETCURSEL): what a person's
    // choice in the drop-down list leaves behind, for a program that reads the
    // selection when it needs it. Throws for a list a person could not use.
    void ChooseComboEntry(int id, int index) const;

    // A real mouse click at the centre of the control, through the system's
    // input: a disabled or covered control does not get it, as for a person.
    void MouseClick(int id) const;

    // Waits until control `id` shows `expected`; throws with the last text seen.
    void WaitText(int id, const std::string& expected, int ms = kWaitMs) const;
    // Waits until the dialog has closed.
    void WaitClosed(int ms = kWaitMs) const;

    // The control's client area / the whole dialog as shown on the screen.
    Pixels Capture(int id) const;
    Pixels Capture() const;

    // The program's windows and controls, for failure messages.
    std::string Describe() const;

private:
    HWND window_ = nullptr;
    DWORD processId_ = 0;
};

}  // namespace fw::gui
