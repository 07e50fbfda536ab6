// fwload-cli's entry point: the installed ASPI manager and the COM ports (Windows).
#include <windows.h>
#include <io.h>

#include <cstdlib>
#include <iostream>

#include "cli/cli_main.h"
#include "cli/history.h"
#include "cli/interrupt.h"
#include "fw_build_date.h"
#include "image/file_io.h"
#include "scsi/manager_choice_win32.h"
#include "serial/machine_ports_win32.h"
#include "serial/port_win32.h"

namespace {

std::string HostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return {};
    return std::string(name, size);
}

std::string PortOpenFailure(const std::string& port) {
    const std::string path = port.rfind("\\\\.\\", 0) == 0 ? port : "\\\\.\\" + port;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fw::SystemErrorText();
    CloseHandle(handle);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // WNASPI32.DLL is loaded by name: keep the working folder out of the search
    // so a library planted there is never taken for the manager.
    SetDllDirectoryW(L"");
    fw::InstallInterruptHandlers();
    fw::CliPlatform platform;
    platform.makeAspiLoader = [] {
        return fw::MakeWindowsAspiLoader([](const std::string& text) {
            std::cerr << "fwload-cli: note: " << text << '\n';
        });
    };
    platform.makeSerialPort = [] {
        return std::make_unique<fw::InterruptiblePort>(std::make_unique<fw::Win32SerialPort>());
    };
    platform.portOpenFailure = PortOpenFailure;
    platform.serialPorts = fw::MachineSerialPorts;
    platform.historyPath = fw::DefaultHistoryPath([](const char* name) { return std::getenv(name); });
    platform.hostName = HostName();
    platform.in = &std::cin;
    platform.inputTerminal = _isatty(_fileno(stdin)) != 0;
    platform.comPortNames = true;
    // One literal, so the release bytes show the build date where a reader looks for it.
    platform.build = "built " FW_BUILD_DATE " with GCC " __VERSION__ " for Windows";

    const std::vector<std::string> words(argv + 1, argv + argc);
    fw::StopStage stage;
    const int code = fw::RunCli(words, std::cout, std::cerr, _isatty(_fileno(stderr)) != 0, platform, stage);
    return fw::FinishCli(code, stage);
}
