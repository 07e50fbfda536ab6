// The simulated scanner behind the in-process serial port: frames, ENQ replies, scripts, timing.
#include <gtest/gtest.h>

#include <chrono>

#include "sim/serial_inprocess.h"

namespace fw {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Sends frames to a simulated scanner through an in-process serial port and checks the
// acknowledgement bytes, the polled replies, the stored images and the record. Tests on the
// fixture call Start first, because it creates the scanner and the port from a configuration text.
// A frame is answered by one byte, 0x06 when accepted or 0x15 when refused; status and payload
// come in the reply to a later ENQ. Exchange performs both steps, while Send and Receive let a
// test stop between them or check the timing.
const Bytes kEnq{0x05};
const Bytes kVersionRequest{0x02, 0x01, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x0A};

// Builds 0x02, the command, a zero byte, the payload length high byte first, the payload, 0x03 and
// a check byte. With data the payload is 262 bytes: unit, a zero byte, four offset bytes and 256
// data bytes. 262 is 0x0106, so bytes 3 and 4 hold 0x01 and 0x06 and the frame is 269 bytes long.
// With null data the payload is 6 bytes and the offset is ignored; the tests send that form before
// the first block and after the last.
Bytes DownloadFrame(uint8_t unit, uint32_t offset, const uint8_t* data) {
    size_t n = data != nullptr ? 262 : 6;
    Bytes frame(n + 7, 0);
    frame[0] = 0x02;
    frame[1] = 0x60;
    frame[3] = static_cast<uint8_t>(n >> 8);
    frame[4] = static_cast<uint8_t>(n);
    frame[5] = unit;
    if (data != nullptr) {
        // The shifts are 24, 16, 8 and 0, so offset 0x1FF00 goes out as 00 01 FF 00.
        for (int i = 0; i < 4; ++i) frame[7 + i] = static_cast<uint8_t>(offset >> (24 - 8 * i));
        std::copy(data, data + 256, frame.begin() + 11);
    }
    frame[5 + n] = 0x03;
    uint8_t check = 0;
    // The check leaves out the leading 0x02 but takes in the closing 0x03 at index 5 + n.
    for (size_t i = 1; i < 6 + n; ++i) check ^= frame[i];
    frame[6 + n] = check;
    return frame;
}

// One scanner from a configuration text behind an open in-process port with short limits.
class SimSerial : public ::testing::Test {
protected:
    // Each object is built on the one before: text to configuration, configuration to scanner,
    // scanner to port. timeoutMs is the port's limit for one transfer, which the timing tests
    // below set themselves.
    void Start(const std::string& text, int timeoutMs = 100) {
        std::string error;
        auto parsed = ParseSimConfig(text, error);
        ASSERT_TRUE(parsed) << error;
        config = *parsed;
        scanner = std::make_unique<SerialScanner>(config, record);
        port = std::make_unique<InProcessSerialPort>(*scanner, InProcessSerialOptions{false, timeoutMs});
        ASSERT_TRUE(port->Open("COM1"));
    }
    int Send(const Bytes& bytes) { return port->Write(bytes.data(), bytes.size()); }
    Bytes Receive(size_t count) {
        Bytes out(count);
        int n = port->Read(out.data(), count);
        // Both a timeout (0) and a closed port (-1) become an empty vector, so tests need only
        // look at the size.
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }
    // A frame, its acknowledgement byte, then ENQ and the whole reply (read generously).
    Bytes Exchange(const Bytes& frame, uint8_t& ack) {
        Send(frame);
        Bytes a = Receive(1);
        // Zero stands for no acknowledgement at all, so a comparison with 0x06 or 0x15 then fails.
        ack = a.empty() ? 0 : a[0];
        Send(kEnq);
        return Receive(1024);
    }

    // The order matters at teardown: members are destroyed from last to first, so the port goes
    // before the scanner it was built on, and the scanner before the record and configuration.
    SimConfig config;
    SimRecord record;
    std::unique_ptr<SerialScanner> scanner;
    std::unique_ptr<InProcessSerialPort> port;
};

TEST_F(SimSerial, AnswersTheVersionRequestWithAReplyFrame) {
    Start("");
    uint8_t ack = 0;
    Bytes reply = Exchange(kVersionRequest, ack);
    EXPECT_EQ(ack, 0x06);
    ASSERT_EQ(reply.size(), 7u + 16u);
    EXPECT_EQ(reply[0], 0x02);
    EXPECT_EQ(reply[1], 0x00);
    EXPECT_EQ((reply[3] << 8 | reply[4]), 16);
    EXPECT_EQ(reply[9], 0x02);
    EXPECT_EQ(reply[10], 0x00);
    EXPECT_EQ(std::string(reply.begin() + 13, reply.begin() + 17), "M105");
    EXPECT_EQ(std::string(reply.begin() + 17, reply.begin() + 21), "I200");
    EXPECT_EQ(reply[21], 0x03);
    uint8_t check = 0;
    // The 16 payload bytes fill indexes 5 to 20, which puts 0x03 at 21 and the check byte at 22.
    for (size_t i = 1; i <= 21; ++i) check ^= reply[i];
    EXPECT_EQ(reply[22], check);

    // the next poll carries no payload any more
    Send(kEnq);
    EXPECT_EQ(Receive(1024), (Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x03}));
}

TEST_F(SimSerial, PlaysScriptedPollStatusesAndAcknowledgements) {
    // Occurrences count from 1 for each event. Polls 1 and 2 get 0x20, poll 3 gets 0x80, and poll
    // 4 matches no rule and falls back to 0x00.
    Start(R"(on enq times=1-2 -> status=0x20
             on enq times=3 -> status=0x80
             on frame cmd=0x60 times=2 -> ack=0x15)");
    for (int status : {0x20, 0x20, 0x80, 0x00}) {
        Send(kEnq);
        Bytes reply = Receive(1024);
        ASSERT_EQ(reply.size(), 7u);
        EXPECT_EQ(reply[1], status);
    }
    uint8_t ack = 0;
    Exchange(DownloadFrame(0, 0, nullptr), ack);
    EXPECT_EQ(ack, 0x06);
    Send(DownloadFrame(0, 0, nullptr));
    EXPECT_EQ(Receive(1), Bytes{0x15});

    // This is the third 0x60 frame and the rule covers just the second, so the refusal comes from
    // the altered check byte and not from the script.
    Bytes broken = DownloadFrame(0, 0, nullptr);
    broken.back() ^= 0xFF;
    Send(broken);
    EXPECT_EQ(Receive(1), Bytes{0x15});  // a wrong check byte is refused
    EXPECT_FALSE(record.Serial().back().valid);
}

TEST_F(SimSerial, AssemblesTheSerialDownloadPerUnit) {
    Start("");
    Bytes image(0x300);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ 0x5A);
    uint8_t ack = 0;
    Bytes reply = Exchange(DownloadFrame(2, 0, nullptr), ack);
    EXPECT_EQ(reply.size(), 7u);
    // 0x300 bytes make three blocks, at offsets 0, 256 and 512.
    for (uint32_t offset = 0; offset < image.size(); offset += 256) {
        reply = Exchange(DownloadFrame(2, offset, image.data() + offset), ack);
        EXPECT_EQ(ack, 0x06);
        ASSERT_EQ(reply.size(), 7u);
        EXPECT_EQ(reply[1], 0x00);
    }
    // Sending all the data stores nothing yet. The frame without data that follows the blocks
    // completes the image, although the same frame also opened the download.
    EXPECT_TRUE(record.SerialStored().empty());
    Exchange(DownloadFrame(2, 0, nullptr), ack);
    EXPECT_EQ(record.SerialStored().at(2), image);
}

// After a store the version reply carries the stored image's version in the
// field of the unit it was for (a unit without a field changes nothing).
TEST_F(SimSerial, TheVersionReplyFollowsAStore) {
    struct Case {
        const char* config;
        uint8_t unit;
        const char* mecha;      // reply bytes 13-16 after the store
        const char* imprinter;  // reply bytes 17-20
    };
    // By default unit 0 sets the first field, units 2 and 3 set the second, and unit 1 sets
    // neither. With serial_mecha_unit = 1 the first field follows unit 1 and no longer unit 0;
    // with versions_follow_store = no, a store for unit 0 leaves both fields alone.
    const Case cases[] = {
        {"", 0, "7.65", "I200"},
        {"", 2, "M105", "7.65"},
        {"", 3, "M105", "7.65"},
        {"", 1, "M105", "I200"},
        {"serial_mecha_unit = 1", 1, "7.65", "I200"},
        {"serial_mecha_unit = 1", 0, "M105", "I200"},
        {"versions_follow_store = no", 0, "M105", "I200"},
    };
    Bytes image(0x200, 0xFF);
    const std::string mark = "UNIT = X VERSION = 7.65";
    // Offset 0x120 lies in the second 256-byte block, so the version can be found only if that
    // block was placed too.
    std::copy(mark.begin(), mark.end(), image.begin() + 0x120);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " unit " + std::to_string(c.unit));
        // The port goes first because it was built on the scanner that the next line frees.
        port.reset();
        scanner.reset();
        Start(c.config);
        uint8_t ack = 0;
        Exchange(DownloadFrame(c.unit, 0, nullptr), ack);
        for (uint32_t offset = 0; offset < image.size(); offset += 256)
            Exchange(DownloadFrame(c.unit, offset, image.data() + offset), ack);
        Exchange(DownloadFrame(c.unit, 0, nullptr), ack);
        ASSERT_EQ(record.SerialStored().count(c.unit), 1u);
        const Bytes reply = Exchange(kVersionRequest, ack);
        ASSERT_EQ(reply.size(), 7u + 16u);
        EXPECT_EQ(std::string(reply.begin() + 13, reply.begin() + 17), c.mecha);
        EXPECT_EQ(std::string(reply.begin() + 17, reply.begin() + 21), c.imprinter);
    }
}

TEST_F(SimSerial, ADataFrameOutsideTheStoreIsRefusedBeforeItsOffsetIsUsed) {
    Start("");
    Bytes block(256, 0x77);
    uint8_t ack = 0;
    Exchange(DownloadFrame(0, 0, nullptr), ack);
    // A block is 256 bytes, so one at 0x1FF00 ends exactly at 0x20000 and is the last that fits;
    // one byte further is refused. 0xFFFFFF00 + 0x100 wraps to 0 in 32 bits, so a limit test on
    // that sum would wrongly accept it.
    const struct {
        uint32_t offset;
        uint8_t ack;
    } cases[] = {{0x1FF00, 0x06}, {0x1FF01, 0x15}, {0x20000, 0x15}, {0xFFFFFF00, 0x15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Exchange(DownloadFrame(0, c.offset, block.data()), ack);
        EXPECT_EQ(ack, c.ack);
    }
    Exchange(DownloadFrame(0, 0, nullptr), ack);
    // Only the block that fits was placed: the store is no larger than the image.
    ASSERT_EQ(record.SerialStored().count(0), 1u);
    EXPECT_EQ(record.SerialStored().at(0).size(), 0x20000u);
}

TEST_F(SimSerial, AnEndlessBusyPollIsCountedNotRepeatedInTheRecord) {
    Start("on enq times=1-5000 -> status=0x20");
    for (int i = 0; i < 5000; ++i) {
        Send(kEnq);
        Receive(7);
    }
    Send(kEnq);
    EXPECT_EQ(Receive(7)[1], 0x00);
    const auto entries = record.Serial();
    // The 5000 equal polls share one entry with a repeat count. Poll 5001 has another status and
    // starts a second entry.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].repeats, 5000u);
    EXPECT_EQ(entries[1].repeats, 1u);
    const auto lines = record.Lines();
    // The first entry takes two lines, the poll itself and a count of the other 4999; the last
    // poll takes the third.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "  (4999 more times)");
    EXPECT_EQ(lines[0].substr(0, 15), "serial enq -> 0");
}

TEST_F(SimSerial, FaultsOfTheLine) {
    Start(R"(on enq times=1 -> silent
             on enq times=2 -> nostx
             on enq times=3 -> length=2000
             on enq times=4 -> split=3:60)",
          40);
    Send(kEnq);
    auto start = Clock::now();
    EXPECT_TRUE(Receive(5).empty());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(38));  // read waits its full limit

    Send(kEnq);
    // Only the leading 0x02 is replaced, by 0xFF; the other six bytes are those of a normal empty
    // reply.
    EXPECT_EQ(Receive(1024), (Bytes{0xFF, 0x00, 0x00, 0x00, 0x00, 0x03, 0x03}));

    Send(kEnq);
    Bytes longReply = Receive(4096);
    // 2000 payload bytes plus the 7 bytes around them.
    ASSERT_EQ(longReply.size(), 2007u);
    EXPECT_EQ((longReply[3] << 8 | longReply[4]), 2000);

    Send(kEnq);
    EXPECT_EQ(Receive(5).size(), 3u);  // the rest comes 60 ms later, after this 40 ms read
    // This read starts about 40 ms after the first part, so the other 4 of the 7 bytes arrive some
    // 20 ms into its own 40 ms limit.
    EXPECT_EQ(Receive(5).size(), 4u);
}

TEST_F(SimSerial, CtsNeverRaisedTakesNoBytesAfterTheWriteLimit) {
    Start("serial_cts = off\n", 50);
    auto start = Clock::now();
    // A write that times out reports 0 bytes, not the -1 of a port that is not open. The ENQ never
    // reaches the scanner, so the read below finds no reply.
    EXPECT_EQ(Send(kEnq), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(48));
    uint8_t byte = 0;
    EXPECT_EQ(port->Read(&byte, 1), 0);
}

TEST(SimSerialPort, OpenFailsWhenThePortIsHeldAndClosedPortRefusesTransfers) {
    SimConfig config;
    SimRecord record;
    SerialScanner scanner(config, record);
    // The first option marks the port as held by someone else, which makes Open fail; the fixture
    // passes false.
    InProcessSerialPort held(scanner, InProcessSerialOptions{true, 50});
    EXPECT_FALSE(held.Open("COM1"));
    uint8_t enq = 0x05;
    EXPECT_EQ(held.Write(&enq, 1), -1);
    EXPECT_EQ(held.Read(&enq, 1), -1);
    held.Close();
    EXPECT_FALSE(held.IsOpen());
}

TEST_F(SimSerial, PacingSpendsElevenBitsAByteAt19200Baud) {
    Start("serial_pacing = on\n", 500);
    auto start = Clock::now();
    Send(kVersionRequest);  // 15 bytes out, ACK back
    ASSERT_EQ(Receive(1).size(), 1u);
    Send(kEnq);
    ASSERT_EQ(Receive(23).size(), 23u);
    // 15 + 1 + 1 + 23 bytes at 0.573 ms each
    auto took = Clock::now() - start;
    // 11 bits at 19200 baud take 572.9 microseconds, rounded down here, so 40 bytes need at least
    // 22.88 ms. The upper bound lies below the 500 ms limit, so a read that waited out its whole
    // limit would fail the test.
    EXPECT_GE(took, std::chrono::microseconds(40 * 572));
    EXPECT_LT(took, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace fw
