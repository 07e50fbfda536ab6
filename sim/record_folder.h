// Writes the simulated scanner's record into a folder as it happens (all platforms).
#pragma once

#include <functional>
#include <string>

#include "sim/sim_record.h"

namespace fw {

// Told once for each failure to write the record, with what and why
// ("<folder>/scsi_firmware_id0.bin: No space left on device").
using RecordFailure = std::function<void(const std::string& text)>;

// From now on every record line is appended to <folder>/record.txt and flushed
// at once, and every stored firmware is written to
// <folder>/scsi_firmware_id<N>.bin or <folder>/serial_firmware_unit<N>.bin
// through an OutputFile (a firmware file is whole or not there). Creates the
// folder when missing; false, with `error` set, when record.txt cannot be
// opened. A later line or firmware that cannot be written is told to `failed`.
bool AttachRecordFolder(SimRecord& record, const std::string& folder, std::string& error,
                        RecordFailure failed = {});

}  // namespace fw
