// The lock of one serial port, held for a transfer or a run on it (all platforms).
#pragma once

#include <string>

#include "core/device_lock.h"

namespace fw {

// Whether the serial port is free for this program. On Linux the port keeps
// its own flock and TIOCEXCL while it is open, so this only looks; on Windows
// `lock` takes the mutex "fwload port COMn" (PortLockName).
bool LockSerialPort(const std::string& port, DeviceLock& lock, std::string& heldBy);

// A port of a simulated scanner (`simulation`: its configuration): a lock
// named after the configuration's path and the port, so that two runs on one
// simulated port shut each other out as on a real one.
bool LockSimulatedPort(const std::string& simulation, const std::string& port, DeviceLock& lock,
                       std::string& heldBy);

// The Windows mutex name of a port: COM3, com3 and \\.\COM3 are one port.
std::string PortLockName(const std::string& port);

}  // namespace fw
