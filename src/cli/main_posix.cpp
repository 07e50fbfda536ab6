// fwload-cli's entry point: the machine's SCSI generic devices and terminals (Linux).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "cli/cli_main.h"
#include "cli/history.h"
#include "cli/interrupt.h"
#include "cli/sg_platform_posix.h"
#include "fw_build_date.h"
#include "image/file_io.h"
#include "serial/machine_ports_posix.h"
#include "serial/port_posix.h"

namespace {

// Fills a CliPlatform with what this machine offers (SCSI generic devices, serial ports, history
// path, host name, input), then runs the command line on it. RunCli and FinishCli share one
// StopStage, and the latter's result is the exit status.
std::string HostName() {
    // Zero-filled and passed one byte short, so a name that gethostname cuts off still ends in a
    // null.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string PortOpenFailure(const std::string& port) {
    int error = 0;
    const fw::PortProblem problem = fw::ProbePort(port.c_str(), error);
    if (problem != fw::PortProblem::Other) return fw::PortProblemText(problem);
    // SystemErrorText takes no argument, so the code ProbePort handed back goes into errno right
    // before the call.
    errno = error;
    return fw::SystemErrorText();
}

}  // namespace

int main(int argc, char** argv) {
    fw::InstallInterruptHandlers();
    fw::CliPlatform platform;
    fw::UseSgDevices(platform, fw::RealSgSystemCalls());
    // Each call makes a new port, owned by its InterruptiblePort wrapper.
    platform.makeSerialPort = [] {
        return std::make_unique<fw::InterruptiblePort>(std::make_unique<fw::PosixSerialPort>());
    };
    platform.portOpenFailure = PortOpenFailure;
    platform.serialPorts = [] { return fw::MachineSerialPorts(); };
    platform.historyPath = fw::DefaultHistoryPath([](const char* name) { return std::getenv(name); });
    platform.hostName = HostName();
    platform.in = &std::cin;
    platform.inputTerminal = isatty(STDIN_FILENO) == 1;
    platform.comPortNames = false;
    // One literal, so the release bytes show the build date where a reader looks for it.
    platform.build = "built " FW_BUILD_DATE " with GCC " __VERSION__ " for Linux";

    const std::vector<std::string> words(argv + 1, argv + argc);
    fw::StopStage stage;
    // The terminal test is on standard error, so sending standard output to a file does not change
    // it.
    const int code = fw::RunCli(words, std::cout, std::cerr, isatty(STDERR_FILENO) == 1, platform, stage);
    return fw::FinishCli(code, stage);
}
