// A dialog window of the program under test, read and used through its controls (Windows, tests).
#include "driver/dialog.h"

#include <thread>

#include "core/deadline.h"
#include "driver/driver_error.h"
#include "driver/windows_list.h"

namespace fw::gui {
namespace {

constexpr UINT kAnswerMs = 5000;
constexpr int kPollMs = 20;

// Sends with a time limit, so that a hung program fails the test instead of blocking it. The
// return value of the call tells whether an answer came; the answer itself arrives in `result`, so
// an answer of 0 is not taken for a failure.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kAnswerMs, &result))
        throw DriverError("the program did not answer message " + std::to_string(message) + " in time");
    return static_cast<LRESULT>(result);
}

}  // namespace

// The condition is tested before the deadline, so it is checked at least once and a change during
// the last sleep still counts. An exception from `done` ends the wait at once.
void WaitUntil(const std::function<bool()>& done, const std::string& what, DWORD processId, int ms) {
    Deadline deadline(ms);
    while (!done()) {
        if (deadline.Expired())
            throw DriverError("timed out after " + std::to_string(ms) + " ms waiting for " + what +
                              "\nwindows of the program:\n" + DescribeWindows(processId));
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

// A null handle, a destroyed window and a hidden one all count as closed.
bool Dialog::IsOpen() const { return window_ && IsWindow(window_) && IsWindowVisible(window_); }

std::string Dialog::Caption() const { return WindowText(window_); }

// GetDlgItem looks at direct children only, so a control nested inside another one is not found
// here.
HWND Dialog::Control(int id) const {
    HWND control = GetDlgItem(window_, id);
    if (!control) throw DriverError("no control " + std::to_string(id) + " in \"" + Caption() + "\"\n" + Describe());
    return control;
}

bool Dialog::Has(int id) const { return GetDlgItem(window_, id) != nullptr; }

std::string Dialog::Text(int id) const { return WindowText(Control(id)); }

bool Dialog::Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }

bool Dialog::Visible(int id) const { return IsWindowVisible(Control(id)) != FALSE; }

bool Dialog::Checked(int id) const { return Ask(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

std::vector<std::string> Dialog::ComboItems(int id) const {
    HWND combo = Control(id);
    // Only the wide-character messages carry the text back from another process.
    LRESULT count = Ask(combo, CB_GETCOUNT, 0, 0);
    std::vector<std::string> items;
    // A count of CB_ERR (-1) skips the loop and gives an empty list.
    for (LRESULT i = 0; i < count; ++i) {
        auto length = Ask(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0) break;
        // The length leaves out the terminator that CB_GETLBTEXT writes: for "COM1" it is 4, the
        // buffer holds 5, and the resize below drops the terminator again.
        std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
        Ask(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide.data()));
        wide.resize(static_cast<size_t>(length));
        items.push_back(Narrow(wide));
    }
    return items;
}

int Dialog::ComboSelection(int id) const { return static_cast<int>(Ask(Control(id), CB_GETCURSEL, 0, 0)); }

void Dialog::Click(int id) const {
    HWND button = Control(id);
    // Wine's buttons take BM_CLICK even while disabled; a person could not.
    if (!IsWindowVisible(button) || !IsWindowEnabled(button) || !IsWindowEnabled(window_))
        throw DriverError("control " + std::to_string(id) + " is hidden or disabled: it cannot be clicked\n" +
                          Describe());
    // SendNotifyMessageW returns without waiting for the button's handler. A waiting send would be
    // stuck for as long as a modal dialog opened by the click stays up.
    if (!SendNotifyMessageW(button, BM_CLICK, 0, 0))
        throw DriverError("cannot click control " + std::to_string(id));
}

void Dialog::ChooseComboEntry(int id, int index) const {
    HWND combo = Control(id);
    if (!IsWindowVisible(combo) || !IsWindowEnabled(combo) || !IsWindowEnabled(window_))
        throw DriverError("list " + std::to_string(id) + " is hidden or disabled: nothing can be chosen in it\n" +
                          Describe());
    // CB_SETCURSEL answers with the index it selected, or CB_ERR (-1) when that is out of range.
    // It does not send CBN_SELCHANGE to the parent.
    if (Ask(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0) != index)
        throw DriverError("list " + std::to_string(id) + " has no entry " + std::to_string(index));
}

void Dialog::MouseClick(int id) const {
    RECT area{};
    GetWindowRect(Control(id), &area);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // Absolute mouse input runs from 0 to 65535 across the primary screen, whatever its size. With
    // a width of 1920, x = 960 becomes 960 * 65535 / 1919 = 32784, and the last column, 1919,
    // becomes 65535.
    auto absolute = [](LONG at, int size) { return static_cast<LONG>((at * 65535L) / (size - 1)); };
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) input.type = INPUT_MOUSE;
    // The button events carry no position and act where the pointer is, so the move has to come
    // first. Sending all three in one call keeps other input from slipping in between.
    inputs[0].mi.dx = absolute((area.left + area.right) / 2, width);
    inputs[0].mi.dy = absolute((area.top + area.bottom) / 2, height);
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    if (SendInput(3, inputs, sizeof(INPUT)) != 3) throw DriverError("cannot send the mouse click");
}

void Dialog::WaitText(int id, const std::string& expected, int ms) const {
    // Kept outside the lambda so that the last text read survives the timeout and can go into the
    // error.
    std::string last;
    try {
        WaitUntil([&] { return (last = Text(id)) == expected; },
                  "control " + std::to_string(id) + " to show \"" + expected + "\"", processId_, ms);
    } catch (const DriverError& e) {
        throw DriverError(std::string(e.what()) + "last text of control " + std::to_string(id) + ": \"" + last +
                          "\"");
    }
}

void Dialog::WaitClosed(int ms) const {
    std::string what = "the dialog \"";
    // The caption is read before the wait, because a destroyed window has none left to name in the
    // error.
    what += Caption();
    what += "\" to close";
    WaitUntil([this] { return !IsOpen(); }, what, processId_, ms);
}

namespace {

// Captures until two captures in a row agree, so that a picture still being
// drawn (or not yet copied to the screen) is never taken for the result.
Pixels SteadyCapture(const std::function<Pixels()>& capture, DWORD processId) {
    Pixels last = capture();
    WaitUntil(
        [&] {
            // Without this pause the first comparison could follow the first capture so closely
            // that both show the same half-drawn picture.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Pixels next = capture();
            // The sizes are compared too, since a 2 x 3 and a 3 x 2 picture hold equally many
            // pixels. This must happen before `next` is moved from.
            bool same = next.width == last.width && next.height == last.height && next.rgb == last.rgb;
            last = std::move(next);
            return same;
        },
        "the screen to stop changing", processId, 5000);
    return last;
}

}  // namespace

Pixels Dialog::Capture(int id) const {
    HWND control = Control(id);
    return SteadyCapture([control] { return CaptureClient(control); }, processId_);
}

Pixels Dialog::Capture() const {
    return SteadyCapture(
        [this] {
            RECT area{};
            GetWindowRect(window_, &area);
            return CaptureScreen(area);
        },
        processId_);
}

std::string Dialog::Describe() const { return DescribeWindows(processId_); }

}  // namespace fw::gui
