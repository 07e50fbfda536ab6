// The lock of one SCSI scanner, which a transfer or a run holds from its first request of its own to its end (all platforms).
#pragma once

#include <string>

#include "core/device_lock.h"
#include "scsi/scsi_link.h"

namespace fw {

// For a simulated scanner (`simulation`: its configuration) a lock named after
// the configuration's path and A:T; on Linux the scanner's /dev/sgN node
// (`node`; none known: nothing to lock); on Windows the mutex
// "fwload scanner A:T" (ScsiLockName).
bool LockScsiScanner(const std::string& simulation, ScsiTarget at, const std::string& node, DeviceLock& lock,
                     std::string& heldBy);

// The Windows mutex name of a scanner (the dialog and the command line take the same).
std::string ScsiLockName(ScsiTarget at);

}  // namespace fw
