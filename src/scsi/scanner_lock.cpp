// The name of a scanner's lock, the same on every platform (all platforms).
#include "scsi/scanner_lock.h"

namespace fw {

std::string ScsiLockName(ScsiTarget at) {
    return "fwload scanner " + std::to_string(at.adapter) + ":" + std::to_string(at.target);
}

}  // namespace fw
