// The message boxes and file dialogs that the program under test opens (Windows, tests).
#include "driver/common_dialogs.h"

#include "driver/driver_error.h"
#include "driver/windows_list.h"

namespace fw::gui {
namespace {

constexpr int kMessageTextId = 0xFFFF;  // the text of a message box
constexpr int kFileNameId = 0x47C;      // the file-name box (combo boxes with an edit inside)

}  // namespace

bool IsMessageBox(HWND window) {
    if (ClassOf(window) != "#32770") return false;
    // Only buttons IDOK..IDCONTINUE, icons and the text; this tells a message
    // box from a dialog of the program that also has a static of ID -1.
    bool hasText = false;
    for (HWND child : Descendants(window)) {
        std::string kind = ClassOf(child);
        int id = ControlId(child);
        bool isIcon = (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
        if (kind == "Static" && id == kMessageTextId && !isIcon) {
            hasText = true;
        } else if (!(kind == "Button" && id >= IDOK && id <= IDCONTINUE) && !(kind == "Static" && isIcon)) {
            return false;
        }
    }
    return hasText;
}

bool IsFileDialog(HWND window) { return ClassOf(window) == "#32770" && FindDescendant(window, kFileNameId); }

MessageDialog::MessageDialog(HWND window, DWORD processId)
    : Dialog(window, processId), caption(Caption()), text(WindowText(GetDlgItem(window, kMessageTextId))) {}

void MessageDialog::Ok(int ms) const { Press(IDOK, ms); }

void MessageDialog::Press(int id, int ms) const {
    Click(id);
    WaitClosed(ms);
}

HWND FileDialog::FileNameBox() const {
    // The box is an edit inside one or more combo boxes that all carry 0x47C.
    for (HWND child : Descendants(Handle())) {
        if (ClassOf(child) != "Edit") continue;
        for (HWND up = GetParent(child); up && up != Handle(); up = GetParent(up))
            if (ControlId(up) == kFileNameId) return child;
    }
    if (HWND box = FindDescendant(Handle(), kFileNameId); box && ClassOf(box) == "Edit") return box;
    throw DriverError("the file dialog has no file-name box\n" + Describe());
}

std::string FileDialog::FileName() const { return WindowText(FileNameBox()); }

void FileDialog::Choose(const std::string& path, int ms) const {
    std::wstring wide = Widen(path);
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(FileNameBox(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_NORMAL,
                             5000, &ignored))
        throw DriverError("cannot type into the file-name box");
    Click(IDOK);
    WaitClosed(ms);
}

void FileDialog::Cancel(int ms) const {
    Click(IDCANCEL);
    WaitClosed(ms);
}

}  // namespace fw::gui
