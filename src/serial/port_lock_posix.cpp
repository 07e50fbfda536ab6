// Whether a serial port is free on Linux: a look at its flock (Linux).
#include "serial/port_lock.h"

namespace fw {

bool LockSerialPort(const std::string& port, DeviceLock& lock, std::string& heldBy) {
    // Looks only: the port's own open takes the flock and keeps it (two flocks
    // of one process on one file would shut each other out).
    if (!TakeDeviceLock(port, false, lock, heldBy)) return false;
    lock.Release();
    return true;
}

}  // namespace fw
