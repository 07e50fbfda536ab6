// Which WNASPI32.DLL Wine gives fwload.exe while a test runs (Windows, tests).
#include "driver/aspi_override.h"

#include "driver/driver_error.h"

namespace fw::gui {
namespace {

constexpr const char* kKey = "Software\\Wine\\AppDefaults\\fwload.exe\\DllOverrides";

}  // namespace

// The present value is read before the new one is written, so that the destructor can restore it.
ScopedAspiLoadOrder::ScopedAspiLoadOrder(const std::string& order) {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key_, nullptr) != ERROR_SUCCESS)
        throw DriverError("cannot open the registry key of fwload.exe's DLL overrides");
    char old[64] = {};
    // One byte of the zeroed buffer is held back, so the text stays terminated even if the value
    // was stored without its NUL.
    DWORD size = sizeof old - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key_, "wnaspi32", nullptr, &type, reinterpret_cast<BYTE*>(old), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        old_ = old;
    Set(order);
}

ScopedAspiLoadOrder::~ScopedAspiLoadOrder() {
    // An absent value and an empty one differ: "" is a setting of its own, so absence is restored
    // by deleting the value.
    if (old_)
        Set(*old_);
    else
        RegDeleteValueA(key_, "wnaspi32");
    RegCloseKey(key_);
}

void ScopedAspiLoadOrder::Set(const std::string& order) {
    RegSetValueExA(key_, "wnaspi32", 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()),
                   static_cast<DWORD>(order.size() + 1));
}

}  // namespace fw::gui
