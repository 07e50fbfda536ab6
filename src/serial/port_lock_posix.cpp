// Whether a serial port is free on Linux: a look at its flock (Linux).
#include <filesystem>
#include <functional>

#include "serial/port_lock.h"

namespace fw {

bool LockSerialPort(const std::string& port, DeviceLock& lock, std::string& heldBy) {
    // Looks only: the port's own open takes the flock and keeps it (two flocks
    // of one process on one file would shut each other out).
    if (!TakeDeviceLock(port, false, lock, heldBy)) return false;
    lock.Release();
    return true;
}

bool LockSimulatedPort(const std::string& simulation, const std::string& port, DeviceLock& lock,
                       std::string& heldBy) {
    // In the temporary folder, never beside a configuration that may be the source tree's.
    std::error_code ignored;
    const std::string config = std::filesystem::weakly_canonical(simulation, ignored).string();
    const std::string name = "fwload-sim-" + std::to_string(std::hash<std::string>{}(config)) + "-port-" +
                             std::to_string(std::hash<std::string>{}(port)) + ".lock";
    return TakeDeviceLock((std::filesystem::temp_directory_path(ignored) / name).string(), true, lock, heldBy);
}

}  // namespace fw
