// What an Open or Save dialog that closed without a file means for Open File
// and Write File (all platforms). The platform's extended error code tells a
// cancel (no code) from a failure.
#pragma once

#include "core/firmware_image.h"
#include "app/write_result.h"
#include "core/host.h"

namespace fw {

// OpenFirmwareFile's end when its Open dialog gave no file. A cancel sets
// `loaded` to 2 and leaves the image in memory untouched; a failure is told.
// Returns OpenFirmwareFile's result, 0 either way.
int OpenDialogGaveNoFile(unsigned long extendedError, FirmwareImage& image, Host& host);

// WriteSumFile's end when its Save dialog gave no file: 1 with *writeResult
// Cancelled after a cancel, 0 with Failed after a failure, which is told.
int SaveDialogGaveNoFile(unsigned long extendedError, Host& host, WriteResult* writeResult);

}  // namespace fw
