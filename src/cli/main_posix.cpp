// fwload-cli's entry point: the machine's SCSI generic devices and terminals (Linux).
#include <unistd.h>

#include <iostream>

#include "cli/cli_main.h"
#include "scsi/sg_aspi_posix.h"
#include "serial/port_posix.h"

int main(int argc, char** argv) {
    fw::CliPlatform platform;
    platform.makeAspiLoader = [] {
        return std::make_unique<fw::SgAspiLoader>(fw::RealSgSystemCalls(), [](const std::string& text) {
            std::cerr << "fwload-cli: note: " << text << '\n';
        });
    };
    platform.makeSerialPort = [] { return std::make_unique<fw::PosixSerialPort>(); };
    const std::vector<std::string> words(argv + 1, argv + argc);
    return fw::RunCli(words, std::cout, std::cerr, isatty(STDERR_FILENO) == 1, platform);
}
