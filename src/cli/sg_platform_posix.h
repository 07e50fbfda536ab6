// The command line's SCSI side on Linux: the SG_IO manager, its device nodes and what is missing without them (Linux).
#pragma once

#include "cli/cli_main.h"
#include "scsi/sg_aspi_posix.h"

namespace fw {

// Sets the platform's manager to the SG_IO manager over `calls`, its device
// nodes, and the explanation given when no /dev/sg device can be used.
void UseSgDevices(CliPlatform& platform, SgSystemCalls calls);

}  // namespace fw
