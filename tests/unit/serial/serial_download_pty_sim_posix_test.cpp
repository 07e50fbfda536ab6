// Transfer File through the POSIX port over a pseudo-terminal, the fwsim-serial program playing the scanner (Linux).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_scanner.h"
#include "image/identify_image.h"
#include "serial/port_posix.h"
#include "serial/serial_download.h"
#include "support/recording_host.h"
#include "support/serial_peer_process_posix.h"

namespace fw {
namespace {

namespace fs = std::filesystem;
using test::EventLog;

// A family-2 numbering-unit image (kind 3, unit 2), its bytes different in every block.
FirmwareImage NumberingImage() {
    FirmwareImage image;
    image.bytes.resize(kImageSize);
    // 256 * 13 is a multiple of 256, so each block repeats the one before it with 1 added to every
    // byte: offset 0 holds 0 and offset 0x100 holds 1. A block stored one place off therefore
    // shows.
    for (size_t i = 0; i < kImageSize; ++i) image.bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    const std::string marks = "JQ-ZT962 UNIT = NUMBERING     VERSION = 2.01";
    // The marks must be in place before IdentifyImage runs, which recognises the image and sets
    // its kind and unit.
    std::copy(marks.begin(), marks.end(), image.bytes.begin() + 0x40);
    image.highestAddress = kImageSize - 1;
    // This throws because a function that returns a value cannot use the ASSERT macros; it runs
    // while the fixture is being built.
    if (IdentifyImage(image) != 1) throw std::runtime_error("the test image was not recognised");
    image.loaded = LoadState::Loaded;
    return image;
}

// A file that cannot be opened gives an empty string, so a missing record shows up as failed
// counts.
std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// fwsim-serial from this build folder, serving a link of its own with its
// record in a fresh folder, removed at the end.
class PeerProgram {
public:
    // The process id keeps test programs running at the same time apart. Members are built in the
    // order of their declaration, so the old folder is gone before the process starts.
    PeerProgram()
        : link(fs::temp_directory_path() / ("fw-pty-e2e-tty." + std::to_string(getpid()))),
          folder(Fresh(fs::temp_directory_path() / ("fw-pty-e2e-record." + std::to_string(getpid())))),
          process_(link, folder) {}
    ~PeerProgram() {
        // The process stops first, so that it cannot write into the folder while it is being
        // removed.
        process_.Stop();
        fs::remove_all(folder);
    }
    // A copy would stop the process and remove the folder a second time.
    PeerProgram(const PeerProgram&) = delete;
    PeerProgram& operator=(const PeerProgram&) = delete;

    std::string Record() const { return ReadWhole(folder / "record.txt"); }

    const fs::path link;
    const fs::path folder;

private:
    static fs::path Fresh(const fs::path& path) {
        fs::remove_all(path);
        return path;
    }
    test::SerialPeerProcess process_;
};

class PtyDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here also skips the test body, so peer is never used while it is still null.
        if (!fs::exists(test::SerialPeerProgram()))
            GTEST_SKIP() << "build the fwsim-serial target first: " << test::SerialPeerProgram();
        peer = std::make_unique<PeerProgram>();
        link.port = &port;
        link.host = &host;
    }

    int Download() { return SerialDownload(link, image, peer->link.c_str()); }

    FirmwareImage image = NumberingImage();
    // Declared before the port and so destroyed after it: the scanner's end outlives the port's.
    std::unique_ptr<PeerProgram> peer;
    PosixSerialPort port;
    test::RecordingHost host;
    // A reference into host, which must therefore be declared first.
    EventLog& log = host.log;
    SerialLink link;
};

TEST_F(PtyDownload, NumberingImageArrivesWholeInUnitTwo) {
    ASSERT_EQ(image.kind, 3);
    ASSERT_EQ(image.targetUnit, 2);

    ASSERT_EQ(Download(), 1) << peer->Record();
    EXPECT_EQ(log, (EventLog{"busy", "restore"}));
    EXPECT_EQ(port.Descriptor(), -1);

    const std::string stored = ReadWhole(peer->folder / "serial_firmware_unit2.bin");
    // The size is checked first because the comparison below reads as many image bytes as the file
    // holds.
    ASSERT_EQ(stored.size(), kSerialDownloadSize) << peer->Record();
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), image.bytes.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
        << "the stored firmware differs from the image";
    const std::string record = peer->Record();
    // 131072 bytes in blocks of 256 make 512 data frames, each with 6 bytes ahead of its block.
    // The two frames of length 6 are start and end.
    EXPECT_EQ(CountOf(record, "serial frame cmd=60 len=262 check=ok unit=2"), 512u);
    EXPECT_EQ(CountOf(record, "serial frame cmd=60 len=6 check=ok unit=2"), 2u);
    // One poll after opening and one after each of the 514 frames.
    EXPECT_EQ(CountOf(record, "serial enq -> 02 00"), 515u);
    EXPECT_EQ(CountOf(record, "stored serial firmware unit=2 bytes=131072"), 1u);
    EXPECT_EQ(CountOf(record, "check=BAD"), 0u);
}

TEST_F(PtyDownload, APortHeldByAnotherOpenerIsRefusedAndNothingIsSent) {
    PosixSerialPort holder;
    ASSERT_TRUE(holder.Open(peer->link.c_str()));

    EXPECT_EQ(Download(), 0);
    EXPECT_EQ(log, (EventLog{"busy", "warn Serial Open Error | Serial Communication error", "restore"}));
    EXPECT_EQ(port.Descriptor(), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time for any stray byte to be recorded
    EXPECT_EQ(CountOf(peer->Record(), "serial enq"), 0u);
    EXPECT_EQ(CountOf(peer->Record(), "serial frame"), 0u);

    // Once the other opener lets go, the same port opens and the scanner answers.
    holder.Close();
    // The same link and port are used again, so the refused download must have left both fit for
    // another open.
    ResetLineSettings(link);
    ASSERT_EQ(OpenSerialPort(link, peer->link.c_str()), 1);
    EXPECT_EQ(PollScanner(link), 1);
    CloseSerialPort(link);
}

}  // namespace
}  // namespace fw
