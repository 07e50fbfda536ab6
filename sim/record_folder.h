// Writes the simulated scanner's record into a folder as it happens (all platforms).
#pragma once

#include <string>

#include "sim/sim_record.h"

namespace fw {

// From now on every record line is appended to <folder>/record.txt and flushed
// at once, and every stored firmware is written to
// <folder>/scsi_firmware_id<N>.bin or <folder>/serial_firmware_unit<N>.bin.
// Creates the folder when missing; false when record.txt cannot be opened.
bool AttachRecordFolder(SimRecord& record, const std::string& folder);

}  // namespace fw
