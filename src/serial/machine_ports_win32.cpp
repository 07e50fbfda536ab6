// The serial ports the machine has, as the system lists them (Win32).
#include "serial/machine_ports_win32.h"

#include <windows.h>

namespace fw {
namespace {

// More values than any machine has ports: the walk ends even on a key that
// keeps changing while it is read.
constexpr DWORD kMostValues = 4096;

}  // namespace

std::vector<std::string> MachineSerialPorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0; index < kMostValues; ++index) {
        char valueName[256];
        DWORD nameLength = sizeof valueName;
        BYTE data[64];
        DWORD dataLength = sizeof data;
        DWORD type = 0;
        const LONG result =
            RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type, data, &dataLength);
        if (result == ERROR_NO_MORE_ITEMS) break;
        // A value too long for a port name is no port of ours; the next may be.
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        // The stored text may or may not end in its terminator.
        std::string name(reinterpret_cast<const char*>(data), dataLength);
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
        ports.push_back(name);
    }
    RegCloseKey(key);
    return ports;
}

}  // namespace fw
