// The serial ports the machine has, as the kernel lists them (Linux).
#include "serial/machine_ports_posix.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fw {

std::vector<std::string> MachineSerialPorts(const std::string& sysClassTty) {
    namespace fs = std::filesystem;
    std::vector<std::string> ports;
    std::error_code ec;
    for (fs::directory_iterator it(sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path tty = it->path();
        if (!fs::exists(tty / "device", ec)) continue;
        // The 8250 driver lists every port it could have; type 0 is one without a UART.
        int type = -1;
        if (std::ifstream(tty / "type") >> type; type == 0) continue;
        ports.push_back("/dev/" + tty.filename().string());
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

}  // namespace fw
