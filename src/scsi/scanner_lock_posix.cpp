// A scanner's lock on Linux: flock on its /dev/sgN node, or on a file of the temporary folder for a simulated one (Linux).
#include <filesystem>
#include <functional>

#include "scsi/scanner_lock.h"

namespace fw {

bool LockScsiScanner(const std::string& simulation, ScsiTarget at, const std::string& node, DeviceLock& lock,
                     std::string& heldBy) {
    if (!simulation.empty()) {
        // In the temporary folder, never beside a configuration that may be the source tree's.
        std::error_code ignored;
        const std::string config = std::filesystem::weakly_canonical(simulation, ignored).string();
        const std::string name = "fwload-sim-" + std::to_string(std::hash<std::string>{}(config)) + "-" +
                                 std::to_string(at.adapter) + "-" + std::to_string(at.target) + ".lock";
        return TakeDeviceLock((std::filesystem::temp_directory_path(ignored) / name).string(), true, lock, heldBy);
    }
    if (node.empty()) return true;
    return TakeDeviceLock(node, false, lock, heldBy);
}

}  // namespace fw
