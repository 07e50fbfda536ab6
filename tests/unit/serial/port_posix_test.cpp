// The POSIX serial port over a pseudo-terminal pair.
#include "serial/port_posix.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/frames.h"
#include "serial/serial_link.h"

namespace fw {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps the limits below independent of changes to the system time.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The far end (master) plays the scanner; the port opens the near end by name.
class PosixPortTest : public ::testing::Test {
protected:
    // The fixture keeps its own descriptor on the near end, so the terminal survives while the
    // port is closed and opened again.
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
    }
    // This runs even when SetUp failed, hence the checks for -1. The port goes first, while the
    // far end still exists, and Close has to accept a port that was never opened or is closed
    // already.
    void TearDown() override {
        port.Close();
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    // A short write counts as a failure, since the tests rely on the exact number of bytes
    // waiting. The assertion leaves only this helper, not the test that called it.
    void SendFromScanner(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    int master = -1;
    int slave = -1;
    std::string path;
    PosixSerialPort port;
};

TEST_F(PosixPortTest, OpensWithTheScannersLineSettingsThoughDtrFailsOnAPty) {
    int dtr = TIOCM_DTR;
    // This shows first that the terminal refuses DTR, so the successful Open after it proves that
    // such a refusal does not make Open fail.
    EXPECT_NE(ioctl(slave, TIOCMBIS, &dtr), 0) << "a pty was expected to refuse DTR";
    ASSERT_TRUE(port.Open(path.c_str()));
    termios tio{};
    ASSERT_EQ(tcgetattr(port.Descriptor(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200));
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // A pty drops the parity bit; MakeLineTermios is checked for it below.
    EXPECT_FALSE(tio.c_cflag & CSTOPB);
    EXPECT_TRUE(tio.c_cflag & CRTSCTS);
    EXPECT_TRUE(tio.c_iflag & INPCK);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(tio.c_oflag & OPOST);
}

TEST_F(PosixPortTest, OpensAgainAfterItWasClosed) {
    ASSERT_TRUE(port.Open(path.c_str()));
    port.Close();
    ASSERT_TRUE(port.Open(path.c_str()));
    EXPECT_GE(port.Descriptor(), 0);
}

TEST(PosixLineSettings, EveryRelevantBitIsSetWhateverTheDeviceHeldBefore) {
    termios tio;
    // Starting with every bit set shows that unwanted flags are cleared, which a zeroed structure
    // would hide.
    std::memset(&tio, 0xFF, sizeof tio);
    ASSERT_TRUE(MakeLineTermios(tio, kScannerLine));
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200));
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // Comparing under one mask checks set and cleared bits together: parity on and not odd, so
    // even, with one stop bit.
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD),
              tcflag_t(PARENB | CRTSCTS | CLOCAL | CREAD));
    // With INPCK but neither IGNPAR nor PARMRK, a byte with a parity error is read as 0 instead of
    // being dropped or marked.
    EXPECT_EQ(tio.c_iflag & (INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY | ISTRIP | ICRNL),
              tcflag_t(INPCK));
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(tio.c_oflag & OPOST);
    // With both at zero a read returns at once with whatever is there, so the waiting has to be
    // done by the port's own Read.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    // A rate other than the scanner's is reported as a failure, not quietly replaced by 19200.
    LineSettings other = kScannerLine;
    other.baudRate = 9600;
    EXPECT_FALSE(MakeLineTermios(tio, other));
}

TEST_F(PosixPortTest, ReadReturnsWhatArrivedAfterItsLimit) {
    ASSERT_TRUE(port.Open(path.c_str()));
    SendFromScanner({0x02, 0x00, 0x00});
    uint8_t buffer[5] = {};
    const auto start = Clock::now();
    // Three of five bytes are a valid short result, not an error. Read must wait for the missing
    // two until its limit runs out, so the lower bound proves the wait and the upper one leaves
    // room for a slow machine.
    EXPECT_EQ(port.Read(buffer, 5), 3);
    const long long ms = MsSince(start);
    EXPECT_GE(ms, 450);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(buffer[0], 0x02);
}

TEST_F(PosixPortTest, ReadReturnsAsSoonAsTheCountIsIn) {
    ASSERT_TRUE(port.Open(path.c_str()));
    std::thread scanner([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendFromScanner({0x06});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendFromScanner({0x02, 0x00, 0x00, 0x00, 0x00});
    });
    uint8_t buffer[5] = {};
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buffer, 1), 1);
    // The first Read must take the 0x06 alone, and this one gets the five bytes sent about 50 ms
    // later. The 400 ms bound lies below the 450 ms that the test above requires of a read that
    // runs out its limit.
    EXPECT_EQ(port.Read(buffer, 5), 5);
    EXPECT_LT(MsSince(start), 400);
    scanner.join();
}

TEST_F(PosixPortTest, ReadOfNothingReturnsZero) {
    ASSERT_TRUE(port.Open(path.c_str()));
    port.readLimitMs = 100;
    uint8_t byte = 0;
    // Zero means that nothing came within the limit; a port that is not open gives -1 instead.
    EXPECT_EQ(port.Read(&byte, 1), 0);
}

TEST_F(PosixPortTest, WriteGoesOutWhole) {
    ASSERT_TRUE(port.Open(path.c_str()));
    // The last byte, 0x0A, is also a line feed. Output processing could turn it into 0x0D 0x0A, so
    // this frame also shows that bytes leave unchanged.
    const uint8_t frame[] = {0x02, 0x01, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x0A};
    EXPECT_EQ(port.Write(frame, sizeof frame), int(sizeof frame));
    uint8_t seen[32] = {};
    size_t got = 0;
    const auto start = Clock::now();
    // The terminal may hand the frame over in pieces, so they are gathered until all 15 bytes are
    // in.
    while (got < sizeof frame && MsSince(start) < 1000) {
        const ssize_t r = read(master, seen + got, sizeof seen - got);
        if (r > 0) got += static_cast<size_t>(r);
    }
    ASSERT_EQ(got, sizeof frame);
    EXPECT_EQ(std::vector<uint8_t>(seen, seen + got),
              std::vector<uint8_t>(frame, frame + sizeof frame));
}

TEST_F(PosixPortTest, PurgeDropsWhatWaitsToBeRead) {
    ASSERT_TRUE(port.Open(path.c_str()));
    port.readLimitMs = 100;
    SendFromScanner({0x41, 0x42});
    // The bytes must have reached the near end before the purge, or they would arrive after it and
    // be read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.PurgeReceive();
    uint8_t buffer[2] = {};
    EXPECT_EQ(port.Read(buffer, 2), 0);
}

TEST_F(PosixPortTest, APortHeldByAnotherOpenerIsRefused) {
    ASSERT_TRUE(port.Open(path.c_str()));
    PosixSerialPort second;
    EXPECT_FALSE(second.Open(path.c_str()));
    EXPECT_EQ(second.Descriptor(), -1);
    // The fixture's descriptor keeps the terminal alive, so an exclusive flag would outlast the
    // port unless Close clears it. The second Close must do nothing, and the other port can then
    // open.
    port.Close();
    port.Close();
    EXPECT_TRUE(second.Open(path.c_str()));
}

// Reads exactly `count` bytes from the scanner's end, or fewer after a second.
std::vector<uint8_t> ReadAtScanner(int fd, size_t count) {
    std::vector<uint8_t> bytes(count);
    size_t got = 0;
    const auto start = Clock::now();
    while (got < count && MsSince(start) < 1000) {
        // Only the missing bytes are asked for, so bytes of the next exchange stay in the terminal
        // for the next call.
        const ssize_t r = read(fd, bytes.data() + got, count - got);
        if (r > 0)
            got += static_cast<size_t>(r);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bytes.resize(got);
    return bytes;
}

TEST_F(PosixPortTest, PollAndAcknowledgeOverThePtyNeverWaitOutATimeLimit) {
    SerialLink link;
    link.port = &port;
    ResetLineSettings(link);
    ASSERT_EQ(OpenSerialPort(link, path.c_str()), 1);
    // A whole reply with one data byte: the length is 1 and the check byte is 0x01 ^ 0x41 ^ 0x03 =
    // 0x43.
    const std::vector<uint8_t> reply = {0x02, 0x00, 0x00, 0x00, 0x01, 0x41, 0x03, 0x43};
    std::vector<uint8_t> seenEnq, seenFrame, seenEnq2;
    // The thread answers in the order the link must ask: ENQ and reply, frame and ACK, then ENQ
    // and reply again. A step sent out of order shows in the bytes recorded for it.
    std::thread scanner([&] {
        seenEnq = ReadAtScanner(master, 1);
        SendFromScanner(reply);
        seenFrame = ReadAtScanner(master, kVersionRequestFrameLength);
        SendFromScanner({kAck});
        seenEnq2 = ReadAtScanner(master, 1);
        SendFromScanner(reply);
    });
    const auto start = Clock::now();
    EXPECT_EQ(PollScanner(link), 1);
    const size_t length = BuildVersionRequestFrame(link.frameBuffer);
    EXPECT_TRUE(WriteFrame(link, length));
    EXPECT_EQ(WaitAckAndPoll(link), 1);
    // One read that ran out its limit of about half a second would already break this bound.
    EXPECT_LT(MsSince(start), 450);
    // The thread fills the three vectors, so they may be read only after the join.
    scanner.join();
    EXPECT_EQ(seenEnq, std::vector<uint8_t>{kEnq});
    EXPECT_EQ(seenFrame, std::vector<uint8_t>(link.frameBuffer, link.frameBuffer + length));
    EXPECT_EQ(seenEnq2, std::vector<uint8_t>{kEnq});
    EXPECT_EQ(std::vector<uint8_t>(link.replyBuffer, link.replyBuffer + link.replyLength), reply);
    CloseSerialPort(link);
    EXPECT_EQ(port.Descriptor(), -1);
}

// Why a device is refused: what ProbePort says, and that Open refuses exactly those.
TEST_F(PosixPortTest, ProbeSaysWhyOpenRefusesADevice) {
    std::string folder = ::testing::TempDir() + "fwload-probe-XXXXXX";
    // mkdtemp writes the unique name over the X characters in place, so the file names can be
    // built only after it.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string file = folder + "/firmware.mot";
    const std::string fifo = folder + "/fifo";
    std::ofstream(file) << "S0030000FC\n";
    // A plain open for reading blocks on a FIFO without a writer, so this case also requires that
    // the probe and Open return.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A second pseudo-terminal held by another port.
    int heldMaster = -1, heldSlave = -1;
    char held[128] = {};
    ASSERT_EQ(openpty(&heldMaster, &heldSlave, held, nullptr, nullptr), 0);
    PosixSerialPort holder;
    ASSERT_TRUE(holder.Open(held));

    const struct {
        std::string name;
        PortProblem problem;
        const char* text;
    } cases[] = {
        {path, PortProblem::None, ""},
        {folder + "/no-such-tty", PortProblem::NoSuchDevice, "no such device"},
        {"/dev/null", PortProblem::NotATerminal, "not a terminal"},
        {file, PortProblem::NotATerminal, "not a terminal"},
        {fifo, PortProblem::NotATerminal, "not a terminal"},
        {folder, PortProblem::NotATerminal, "not a terminal"},
        {held, PortProblem::InUse, "in use by another process"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int error = -1;
        // The probe must leave the device as free as it found it, because Open tries the same name
        // right after it.
        EXPECT_EQ(ProbePort(c.name.c_str(), error), c.problem);
        EXPECT_STREQ(PortProblemText(c.problem), c.text);
        PosixSerialPort tried;
        EXPECT_EQ(tried.Open(c.name.c_str()), c.problem == PortProblem::None);
    }
    holder.Close();
    close(heldSlave);
    close(heldMaster);
    std::remove(file.c_str());
    std::remove(fifo.c_str());
    // rmdir removes only an empty folder, so the file and the FIFO go first.
    rmdir(folder.c_str());
}

TEST(PosixPort, VirtualConsolesAreToldApartFromSerialPortsAndPseudoTerminals) {
    // Major 4 is shared: minors 0 to 63 are consoles and serial ports start at 64, so both sides
    // of that border are listed.
    const struct {
        unsigned major, minor;
        bool console;
    } cases[] = {
        {4, 0, true},     // /dev/tty0
        {4, 1, true},     // /dev/tty1
        {4, 63, true},    // /dev/tty63
        {4, 64, false},   // /dev/ttyS0
        {5, 1, true},     // /dev/console
        {5, 0, false},    // /dev/tty (not asked about here)
        {5, 2, false},    // /dev/ptmx
        {136, 0, false},  // /dev/pts/0
        {188, 0, false},  // /dev/ttyUSB0
    };
    for (const auto& c : cases) EXPECT_EQ(IsVirtualConsole(c.major, c.minor), c.console) << c.major << ":" << c.minor;
}

TEST(PosixPort, AMissingDeviceIsNotOpened) {
    PosixSerialPort port;
    EXPECT_FALSE(port.Open("/dev/no-such-tty-here"));
    uint8_t byte = 0;
    // A failed Open leaves a port whose calls return -1, which callers can tell from the 0 of a
    // read that timed out.
    EXPECT_EQ(port.Read(&byte, 1), -1);
    EXPECT_EQ(port.Write(&byte, 1), -1);
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// A second stop puts back every port the program holds, however many (once
// sixteen were all it knew of: with eighteen, two stayed raw and exclusive).
TEST(PosixPort, ASecondStopPutsBackEveryOpenPort) {
    constexpr int kPorts = 18;
    std::vector<int> masters, slaves;
    std::vector<std::unique_ptr<PosixSerialPort>> ports;
    for (int i = 0; i < kPorts; ++i) {
        int master = -1, slave = -1;
        char name[128] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        masters.push_back(master);
        slaves.push_back(slave);
        ports.push_back(std::make_unique<PosixSerialPort>());
        ASSERT_TRUE(ports.back()->Open(name)) << i;
    }
    // This restores the terminals without closing the ports, so their descriptors still work in
    // the loop below.
    RestoreOpenPortsNow();
    for (int i = 0; i < kPorts; ++i) {
        // Starting at -1 means that the 0 expected below can only come from the ioctl.
        int exclusive = -1;
        ASSERT_EQ(ioctl(ports[static_cast<size_t>(i)]->Descriptor(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << "port " << i << " was left exclusive";
    }
    // Close must still work on a port that was already put back.
    for (auto& port : ports) port->Close();
    for (int fd : masters) close(fd);
    for (int fd : slaves) close(fd);
}

}  // namespace
}  // namespace fw
