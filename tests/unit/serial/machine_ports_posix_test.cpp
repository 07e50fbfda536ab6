// The machine's serial ports as the kernel lists them, from a made-up /sys/class/tty (Linux).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "serial/machine_ports_posix.h"

namespace fw {
namespace {

TEST(MachineSerialPorts, OnlyTtysWithADeviceAndAUartAreListed) {
    namespace fs = std::filesystem;
    const fs::path tty = fs::temp_directory_path() / ("fwtty_" + std::to_string(getpid()));
    fs::remove_all(tty);
    const auto add = [&](const char* name, bool device, const char* type) {
        fs::create_directories(tty / name);
        if (device) fs::create_directories(tty / name / "device");
        if (type) std::ofstream(tty / name / "type") << type << '\n';
    };
    add("ttyS0", true, "4");     // a 16550A
    add("ttyS1", true, "0");     // a port the 8250 driver lists without a UART
    add("ttyUSB0", true, nullptr);
    add("ttyACM1", true, nullptr);
    add("tty5", false, nullptr);  // a virtual console
    add("ptmx", false, nullptr);
    EXPECT_EQ(MachineSerialPorts(tty.string()),
              (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS0", "/dev/ttyUSB0"}));
    EXPECT_TRUE(MachineSerialPorts((tty / "missing").string()).empty());
    fs::remove_all(tty);
}

}  // namespace
}  // namespace fw
