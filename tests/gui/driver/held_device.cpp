// A scanner or serial port held as another program holds it (Windows, tests).
#include "driver/held_device.h"

#include <thread>

#include "driver/driver_error.h"

namespace fw::gui {
namespace {

// Each byte passes through unsigned char so that values above 0x7F are not sign-extended: 0xE9
// becomes 0x00E9, not 0xFFE9.
std::wstring MutexName(const std::string& name) {
    std::wstring wide = L"Global\\";
    for (char c : name) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

}  // namespace

HeldDevice::HeldDevice(const std::string& name) {
    // This opens the mutex if it already exists, where a request for initial ownership would be
    // ignored; the wait below claims it instead.
    mutex_ = CreateMutexW(nullptr, FALSE, MutexName(name).c_str());
    if (mutex_ == nullptr) throw DriverError("cannot make the mutex " + name);
    if (WaitForSingleObject(mutex_, 0) != WAIT_OBJECT_0) {
        CloseHandle(mutex_);
        throw DriverError("the mutex " + name + " is held already");
    }
}

HeldDevice::~HeldDevice() {
    // A mutex belongs to the thread that took it, so this object must end on the thread that made
    // it.
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

bool DeviceHeldElsewhere(const std::string& name) {
    // This start value lets a failed CreateMutexW be reported after the join; an exception leaving
    // the thread would end the process.
    DWORD waited = WAIT_FAILED;
    std::thread tryer([&] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName(name).c_str());
        if (mutex == nullptr) return;
        waited = WaitForSingleObject(mutex, 0);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    tryer.join();
    if (waited == WAIT_FAILED) throw DriverError("cannot try the mutex " + name);
    return waited == WAIT_TIMEOUT;
}

}  // namespace fw::gui
