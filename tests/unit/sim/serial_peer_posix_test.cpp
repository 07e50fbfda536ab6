// The serial peer answers on a pseudo-terminal, in-process and as the fwsim-serial program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sim/serial_peer.h"
#include "support/serial_peer_process_posix.h"

namespace fw {
namespace {

using Bytes = std::vector<uint8_t>;

// Tests a serial peer that serves a simulated scanner over a pseudo-terminal, first on a thread
// inside the test and then as a separate program. In both, the peer publishes a symbolic link,
// HostSide opens that link as a terminal, and the bytes read back are compared with fixed frames.
// The link must exist before the host opens it, and the peer must have ended before the test
// checks that the link is gone. Names carry the process ID, so test programs running at once do
// not share them.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()))).string();
}

// Opens the host's side raw and exchanges bytes with a bounded wait.
class HostSide {
public:
    // Raw mode turns off echo, line buffering and character translation; otherwise the terminal
    // layer could act on control bytes such as 0x03 or hold input until a newline.
    explicit HostSide(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        if (fd_ < 0) return;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~HostSide() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void Write(const Bytes& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // One deadline covers the whole call, so many small chunks cannot stretch the wait past
    // limitMs. On a timeout, end of file or error it returns what has arrived, so callers compare
    // the size.
    Bytes Read(size_t count, int limitMs = 2000) {
        Bytes out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (out.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            uint8_t buffer[256];
            // Asks for no more than is still missing, which leaves the bytes of a later reply
            // queued for the next Read.
            ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - out.size()));
            if (n <= 0) break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

private:
    int fd_;
};

TEST(SerialPeer, AnswersEnqAndTheVersionRequestThroughItsLink) {
    SimConfig config;
    SimRecord record;
    SerialScanner scanner(config, record);
    std::string link = TempPath("fwsim-tty");
    std::atomic<bool> stop{false};
    std::thread runner;
    {
        SerialPeer peer(scanner);
        std::string error;
        ASSERT_TRUE(peer.Open(link, error)) << error;
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), peer.TtyName());
        runner = std::thread([&] { peer.Run(stop); });

        HostSide host(link);
        ASSERT_TRUE(host.ok());
        host.Write({0x05});
        EXPECT_EQ(host.Read(7), (Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x03}));
        // The last byte is the XOR of everything after the leading 0x02: 0x01 ^ 0x08 ^ 0x03 =
        // 0x0A.
        host.Write({0x02, 0x01, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x0A});
        EXPECT_EQ(host.Read(1), Bytes{0x06});
        host.Write({0x05});
        Bytes reply = host.Read(23);
        ASSERT_EQ(reply.size(), 23u);
        EXPECT_EQ(reply[9], 0x02);
        EXPECT_EQ(reply[10], 0x00);

        stop = true;
        // The thread uses the peer, so it has to finish before the scope ends and destroys it.
        runner.join();
    }
    EXPECT_FALSE(std::filesystem::is_symlink(link));  // the peer removes its link
}

TEST(SerialPeer, ProgramServesItsLinkRecordsAndEndsOnSigterm) {
    const std::string program = test::SerialPeerProgram();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "build the fwsim-serial target first: " << program;
    std::string link = TempPath("fwsim-prog-tty");
    std::string folder = TempPath("fwsim-prog-record");
    // A folder left by an earlier process with the same ID could satisfy the search below with old
    // lines.
    std::filesystem::remove_all(folder);

    test::SerialPeerProcess peer(link, folder);
    {
        HostSide host(link);
        ASSERT_TRUE(host.ok());
        host.Write({0x05});
        EXPECT_EQ(host.Read(7), (Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x03}));
    }
    EXPECT_TRUE(peer.Stop()) << "fwsim-serial did not end on SIGTERM with exit status 0";
    std::ifstream lines(std::filesystem::path(folder) / "record.txt");
    std::string text((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("serial enq -> 02 00 00 00 00 03 03"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace fw
