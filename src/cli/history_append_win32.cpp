// One history line appended with one WriteFile on a handle opened for appending (Windows build).
#include <windows.h>

#include "cli/history.h"
#include "image/file_io.h"
#include "image/file_type_win32.h"

namespace fw {

bool AppendHistoryText(const std::string& path, const std::string& line, std::string& error) {
    const auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        return false;
    };
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file.
    HANDLE h = ::CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(SystemErrorText());
    const std::string notRegular = NotRegularReason(h);
    if (!notRegular.empty()) {
        ::CloseHandle(h);
        return fail(notRegular);
    }
    // A last line without its line feed keeps its own line: the entry starts on the next one.
    bool feedFirst = false;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(h, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        const uint64_t lastByte = static_cast<uint64_t>(size.QuadPart) - 1;
        at.Offset = static_cast<DWORD>(lastByte & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(lastByte >> 32);
        char last = '\n';
        DWORD got = 0;
        feedFirst = ::ReadFile(h, &last, 1, &got, &at) && got == 1 && last != '\n';
    }
    // Built with reserve and push_back: GCC 12 at -O2 warns falsely of an
    // overlapping copy when a literal is assigned and the line appended.
    std::string text;
    text.reserve(line.size() + 2);
    if (feedFirst) text.push_back('\n');
    text.append(line);
    text.push_back('\n');
    DWORD written = 0;
    const BOOL ok = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const std::string why = ok ? std::string() : SystemErrorText();
    ::CloseHandle(h);
    if (!ok) return fail(why);
    if (written != text.size())
        return fail("only " + std::to_string(written) + " of " + std::to_string(text.size()) + " bytes written");
    return true;
}

}  // namespace fw
