// The command-line front end: one call runs one command (all platforms).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "scsi/aspi.h"
#include "serial/port.h"

namespace fw {

// What the machine offers; each main fills it for its platform, tests with fakes.
struct CliPlatform {
    // The machine's ASPI manager (WNASPI32.DLL on Windows, SG_IO on Linux).
    std::function<std::unique_ptr<AspiLoader>()> makeAspiLoader;
    // A closed serial port of this platform.
    std::function<std::unique_ptr<SerialPortDevice>()> makeSerialPort;
};

// Runs the command that `words` (the arguments without the program's name)
// ask for. Results go to `out`; messages, progress and the countdown to `err`,
// drawn for a terminal when `terminal` is set. Returns the exit code: 0
// success, 1 the operation failed, 2 bad usage.
int RunCli(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
           bool terminal, const CliPlatform& platform);

}  // namespace fw
