// The message boxes and file dialogs that the program under test opens (Windows, tests).
#pragma once

#include <string>

#include "driver/dialog.h"

namespace fw::gui {

// A message box: its caption and text as read when it appeared.
class MessageDialog : public Dialog {
public:
    MessageDialog() = default;
    MessageDialog(HWND window, DWORD processId);

    std::string caption;
    std::string text;

    // Presses OK (or the button `id`) and waits until the box has closed.
    void Ok(int ms = kWaitMs) const;
    void Press(int id, int ms = kWaitMs) const;
};

// A common Open or Save dialog.
class FileDialog : public Dialog {
public:
    using Dialog::Dialog;

    // The text of the file-name box.
    std::string FileName() const;
    // Types `path` (a full Windows path) into the file-name box, presses
    // Open/Save and waits until the dialog has closed.
    void Choose(const std::string& path, int ms = kWaitMs) const;
    // Presses Cancel and waits until the dialog has closed.
    void Cancel(int ms = kWaitMs) const;

private:
    HWND FileNameBox() const;
};

// Whether a top-level dialog is a message box / a common file dialog.
bool IsMessageBox(HWND window);
bool IsFileDialog(HWND window);

}  // namespace fw::gui
