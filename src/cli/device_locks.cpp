// The names of the device locks, the same on every platform (all platforms).
#include "cli/device_locks.h"

#include <cctype>

namespace fw {

std::string ScsiLockName(ScsiTarget at) {
    return "fwload scanner " + std::to_string(at.adapter) + ":" + std::to_string(at.target);
}

std::string PortLockName(const std::string& port) {
    // COM3, com3 and \\.\COM3 are one port.
    std::string name = port;
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "fwload port " + name;
}

}  // namespace fw
