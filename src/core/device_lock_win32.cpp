// One program per scanner on Windows: a named mutex, which the dialog and the command line both take (Windows).
#include <windows.h>

#include <map>
#include <mutex>

#include "core/device_lock.h"

namespace fw {
namespace {

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

// The names this process holds, by handle: a Windows mutex lets the thread
// that owns it take it again, so a second run in this process is refused here,
// as a second flock of one file is on Linux.
std::mutex g_heldMutex;
std::map<intptr_t, std::string> g_held;

}  // namespace

void DeviceLock::Release() {
    if (handle_ == kNone) return;
    {
        std::lock_guard lock(g_heldMutex);
        g_held.erase(handle_);
    }
    HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    handle_ = kNone;
}

bool TakeDeviceLock(const std::string& key, bool create, DeviceLock& lock, std::string& heldBy) {
    (void)create;  // a named mutex is always made when missing
    lock.Release();
    // Backslashes are not allowed in a mutex name past its prefix.
    std::string name = key;
    for (char& c : name)
        if (c == '\\') c = '/';
    std::lock_guard held(g_heldMutex);
    for (const auto& [handle, taken] : g_held) {
        if (taken != name) continue;
        heldBy = "process " + std::to_string(GetCurrentProcessId());
        return false;
    }
    // Global: a run in another session, or a service, is kept off too.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + Wide(name)).c_str());
    if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
        // Made by another user's program, which holds it while it exists.
        heldBy = "another program";
        return false;
    }
    bool sessionOnly = false;
    if (mutex == nullptr) {
        // The system refuses a global object: this session's programs at least.
        mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + Wide(name)).c_str());
        sessionOnly = true;
    }
    if (mutex == nullptr) return true;
    const DWORD waited = WaitForSingleObject(mutex, 0);
    // An abandoned mutex belonged to a program that ended without letting go: ours now.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        // Windows does not say which process owns a mutex.
        heldBy = "another program";
        return false;
    }
    lock.handle_ = reinterpret_cast<intptr_t>(mutex);
    lock.sessionOnly_ = sessionOnly;
    g_held[lock.handle_] = name;
    return true;
}

}  // namespace fw
