// Whether two names given for devices name one device (all platforms).
#pragma once

#include <string>

namespace fw {

// What a device's name means, however it is spelled: "A:T" for an address
// (0:1 and 0:01 alike), else the path a link leads to (a link to a serial
// port and the port alike). Two names with one key name one device.
std::string DeviceKey(const std::string& name);

}  // namespace fw
