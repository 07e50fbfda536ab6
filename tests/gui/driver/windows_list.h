// Finding and describing the windows of another process (Windows, tests).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace fw::gui {

// The process's visible top-level windows, in the order the system lists them.
std::vector<HWND> TopLevelWindows(DWORD processId);

// Every descendant of `parent`, depth first.
std::vector<HWND> Descendants(HWND parent);

// The first descendant of `parent` with control ID `id`, or null.
HWND FindDescendant(HWND parent, int id);

std::string ClassOf(HWND window);
int ControlId(HWND window);

// The text of any window, also of one in another process (wide messages, so
// that no text is lost on the way); empty when the window does not answer
// within a few seconds.
std::string WindowText(HWND window);

// Wide text in the system's ANSI code page, as the program itself sees it.
std::string Narrow(const std::wstring& wide);
std::wstring Widen(const std::string& text);

// One line per top-level window of the process and one per control in it:
// class, ID, text, visible/enabled. Used in every failure message.
std::string DescribeWindows(DWORD processId);

}  // namespace fw::gui
