// The name of a serial port's lock, the same on every platform (all platforms).
#include "serial/port_lock.h"

#include <cctype>

namespace fw {

std::string PortLockName(const std::string& port) {
    std::string name = port;
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "fwload port " + name;
}

}  // namespace fw
