// The serial ports the machine has, as the kernel lists them (Linux).
#pragma once

#include <string>
#include <vector>

namespace fw {

// The device paths ("/dev/ttyS0", "/dev/ttyUSB0") of the ttys under
// `sysClassTty` (/sys/class/tty) that have a device behind them, sorted; a
// 8250 port whose UART was not found (type 0) is left out, as are virtual
// consoles and pseudo-terminals, which have no device. None when the folder
// cannot be read.
std::vector<std::string> MachineSerialPorts(const std::string& sysClassTty = "/sys/class/tty");

}  // namespace fw
