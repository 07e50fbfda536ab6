// A serial port's lock on Windows: the named mutex "fwload port COMn" (Windows).
#include "serial/port_lock.h"

namespace fw {

bool LockSerialPort(const std::string& port, DeviceLock& lock, std::string& heldBy) {
    return TakeDeviceLock(PortLockName(port), true, lock, heldBy);
}

bool LockSimulatedPort(const std::string& simulation, const std::string& port, DeviceLock& lock,
                       std::string& heldBy) {
    return TakeDeviceLock(PortLockName(port) + " of " + simulation, true, lock, heldBy);
}

}  // namespace fw
