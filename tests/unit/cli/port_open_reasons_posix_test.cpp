// Why send cannot open a serial port, as fwload-cli tells it on Linux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "unit/cli/child_process_posix.h"
#include "unit/cli/cli_fixture.h"
#include "serial/port_posix.h"

namespace fw::test {
namespace {

TEST(PortOpenReasons, SendNamesWhyThePortCannotBeOpened) {
    const fs::path cli = BuildFolder() / "fwload-cli";
    ASSERT_TRUE(fs::exists(cli));
    const fs::path dir = fs::temp_directory_path() / ("fwports_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteText(dir / "k4.mot", Kind4Text());
    WriteText(dir / "file", "not a port\n");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A pseudo-terminal that another port holds.
    int master = -1, slave = -1;
    char held[128] = {};
    ASSERT_EQ(openpty(&master, &slave, held, nullptr, nullptr), 0);
    PosixSerialPort holder;
    ASSERT_TRUE(holder.Open(held));

    const struct {
        std::string port;
        std::string reason;
        int status;
    } cases[] = {
        {(dir / "no-such-tty").string(), "no such device", 4},
        {"/dev/null", "not a terminal", 4},
        {(dir / "file").string(), "not a terminal", 4},
        {(dir / "fifo").string(), "not a terminal", 4},
        {dir.string(), "not a terminal", 4},
        // Held by a run: the documented code of a scanner in use, naming the holder (this process).
        {held, "the port is in use by process " + std::to_string(getpid()), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const pid_t child =
            Start({cli.string(), "send", (dir / "k4.mot").string(), "--yes", "--no-history", "--serial", c.port}, {},
                  dir / "run");
        const Ran ran = Wait(child, dir / "run");
        ASSERT_FALSE(ran.timedOut) << ran.err;
        EXPECT_EQ(ran.status, c.status) << ran.err;
        EXPECT_NE(ran.err.find(c.port + ": " + c.reason), std::string::npos) << ran.err;
    }
    holder.Close();
    close(slave);
    close(master);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace fw::test
