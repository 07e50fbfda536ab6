// The serial ports the machine has, as the system lists them (Win32).
#pragma once

#include <string>
#include <vector>

namespace fw {

// The port names ("COM3") of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, in the
// order the registry gives them; none when the key is missing.
std::vector<std::string> MachineSerialPorts();

}  // namespace fw
