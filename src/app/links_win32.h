// The dialog program's SCSI and serial links, one each for the whole run (Win32).
#pragma once

#include <string>

#include "scsi/scsi_link.h"
#include "serial/serial_link.h"

namespace fw {

// The SCSI link over WNASPI32.DLL; its messages and pumping go to the dialog.
ScsiLink& DialogScsiLink();

// The serial link over the COM port chosen in the main dialog.
SerialLink& DialogSerialLink();

// Lets go of the scanner or port a command or the About box held (see
// ScsiLink::claimScanner and SerialLink::claimPort).
void ReleaseDialogDevice();

// The text of the port list's entry to open (control 1020 of the main dialog):
// the selected entry, or the first when none is selected.
std::string ChosenPortName();

}  // namespace fw
