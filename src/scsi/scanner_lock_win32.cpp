// A scanner's lock on Windows: the named mutex "fwload scanner A:T" (Windows).
#include "scsi/scanner_lock.h"

namespace fw {

bool LockScsiScanner(const std::string& simulation, ScsiTarget at, const std::string& node, DeviceLock& lock,
                     std::string& heldBy) {
    (void)node;
    const std::string name = ScsiLockName(at);
    return TakeDeviceLock(simulation.empty() ? name : name + " of " + simulation, true, lock, heldBy);
}

}  // namespace fw
