// Finding and describing the windows of another process (Windows, tests).
#include "driver/windows_list.h"

#include <cstdio>

namespace fw::gui {
namespace {

// Finds another process's windows and reads their class, ID and text. The enumeration callbacks
// collect handles into a container passed through their LPARAM; searches and the DescribeWindows
// report are built on those lists. Text is fetched with messages that have a time limit, so a hung
// program cannot block the test for good.
constexpr UINT kAnswerMs = 5000;  // how long another process may take to answer

// EnumWindows passes a single LPARAM, so the process to look for and the result travel together.
struct TopSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK AddTopLevel(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<TopSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) search->found.push_back(window);
    // TRUE asks for the next window; FALSE would end the enumeration here.
    return TRUE;
}

BOOL CALLBACK AddChild(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD processId) {
    TopSearch search{processId, {}};
    EnumWindows(AddTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Descendants(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, AddChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

HWND FindDescendant(HWND parent, int id) {
    for (HWND child : Descendants(parent))
        if (ControlId(child) == id) return child;
    return nullptr;
}

std::string ClassOf(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

int ControlId(HWND window) {
    // The ID is cut to 16 bits, so a static control with ID -1 reads as 65535.
    return static_cast<int>(GetWindowLongPtrW(window, GWLP_ID) & 0xFFFF);
}

// Sends the messages itself because GetWindowTextW does not fetch the text of a control in another
// process.
std::string WindowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kAnswerMs, &length))
        return {};
    // WM_GETTEXT counts the terminator in the buffer size: a text of 2 characters needs 3.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_NORMAL, kAnswerMs, &copied))
        return {};
    // The text may change between the two messages; the smaller count drops the terminator and any
    // unused rest.
    text.resize(copied < length ? copied : length);
    return Narrow(text);
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    // The first call measures and the second converts. With an explicit length no terminator is
    // counted, and the early return is needed because a length of 0 is an error.
    int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string DescribeWindows(DWORD processId) {
    std::string out;
    auto line = [&out](HWND w, const char* indent) {
        char head[128];
        std::snprintf(head, sizeof head, "%s[%s id=%d%s%s] \"", indent, ClassOf(w).c_str(), ControlId(w),
                      IsWindowVisible(w) ? "" : " hidden", IsWindowEnabled(w) ? "" : " disabled");
        out += head;
        // Appended outside `head`, so a long text is not cut to that buffer's size.
        out += WindowText(w);
        out += "\"\n";
    };
    auto tops = TopLevelWindows(processId);
    if (tops.empty()) out += "(the program has no visible window)\n";
    for (HWND top : tops) {
        line(top, "  ");
        for (HWND child : Descendants(top)) line(child, "      ");
    }
    return out;
}

}  // namespace fw::gui
