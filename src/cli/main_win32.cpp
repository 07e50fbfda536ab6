// fwload-cli's entry point: the installed ASPI manager and the COM ports (Windows).
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "cli/cli_main.h"
#include "scsi/manager_choice_win32.h"
#include "serial/port_win32.h"

int main(int argc, char** argv) {
    // WNASPI32.DLL is loaded by name: keep the working folder out of the search
    // so a library planted there is never taken for the manager.
    SetDllDirectoryW(L"");
    fw::CliPlatform platform;
    platform.makeAspiLoader = [] {
        return fw::MakeWindowsAspiLoader([](const std::string& text) {
            std::cerr << "fwload-cli: note: " << text << '\n';
        });
    };
    platform.makeSerialPort = [] { return std::make_unique<fw::Win32SerialPort>(); };
    const std::vector<std::string> words(argv + 1, argv + argc);
    return fw::RunCli(words, std::cout, std::cerr, _isatty(_fileno(stderr)) != 0, platform);
}
