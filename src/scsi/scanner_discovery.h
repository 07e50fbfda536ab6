// Loading the ASPI manager and searching its buses for the scanner (all platforms).
#pragma once

#include "scsi/scsi_link.h"

namespace fw {

// Loads the manager through link.loader unless it is loaded already, then
// sends INQUIRY to IDs 0..7 of every adapter until a scanner of an accepted
// vendor answers. Returns 1 with link.target and link.identity naming it, or 0
// after the failure has been shown: coded messages owned by `owner`, the
// "No Target Device !!" box owned by the main dialog.
int FindScanner(ScsiLink& link, Owner owner);

// Unloads the manager if one is loaded; harmless otherwise.
void ReleaseAspi(ScsiLink& link);

}  // namespace fw
