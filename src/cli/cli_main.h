// The command-line front end: one call runs one command (all platforms).
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/stop_stage.h"
#include "scsi/aspi.h"
#include "serial/port.h"

namespace fw {

// A device node of the machine's SCSI manager and where the manager puts it.
struct DeviceNode {
    uint8_t adapter = 0;
    uint8_t target = 0;
    std::string path;  // /dev/sgN
};

// What the machine offers; each main fills it for its platform, tests with fakes.
struct CliPlatform {
    // The machine's ASPI manager (WNASPI32.DLL on Windows, SG_IO on Linux).
    std::function<std::unique_ptr<AspiLoader>()> makeAspiLoader;
    // A closed serial port of this platform.
    std::function<std::unique_ptr<SerialPortDevice>()> makeSerialPort;
    // The device nodes behind a loaded manager (Linux); unset: none.
    std::function<std::vector<DeviceNode>(AspiLoader&)> deviceNodes;
    // What is really missing when the manager has no usable adapter (Linux:
    // no /dev/sg device, or no permission); unset or empty: nothing to add.
    std::function<std::string()> explainNoManager;
    // Why a path given to --device is no SCSI generic node ("a regular file",
    // "No such file or directory"); empty when it is one. Unset: not checked.
    std::function<std::string(const std::string& path)> notScsiNode;
    // The system's reason why a serial port cannot be opened; unset: unknown.
    std::function<std::string(const std::string& port)> portOpenFailure;
    // The serial ports the machine has, named as --serial takes them; unset: unknown.
    std::function<std::vector<std::string>()> serialPorts;
    // The history file used unless --history names one; empty: none.
    std::string historyPath;
    std::string hostName;
    // Where send reads its confirmation; null: nowhere to ask.
    std::istream* in = nullptr;
    bool inputTerminal = false;
    // Whether COM1-style port names are this platform's (Windows).
    bool comPortNames = true;
    // Build facts for --version.
    std::string build;
};

// Runs the command that `words` (the arguments without the program's name)
// ask for. Results go to `out`; messages, progress and the countdown to `err`,
// drawn for a terminal when `terminal` is set. Returns the exit code
// (cli/exit_codes.h); a failed write to `out` makes a success a failure.
// `stage` learns where the command stood when a stop came (FinishCli says it).
int RunCli(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
           bool terminal, const CliPlatform& platform, StopStage& stage);
int RunCli(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
           bool terminal, const CliPlatform& platform);

// The exit code of the program after RunCli gave `code`: what is still
// buffered on standard output must arrive (a full disk or a closed pipe makes a
// success a failure), and a command stopped by a signal or a console event
// says on standard error where it stopped and takes that stop's exit status.
int FinishCli(int code, const StopStage& stage);

}  // namespace fw
