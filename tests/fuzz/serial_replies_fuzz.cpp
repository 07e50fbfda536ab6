// libFuzzer target: a serial scanner whose every byte, read size, time-out and
// write result comes from the fuzzer, driven through the poll, the acknowledge
// wait, the serial download and the About box's version reply (native, clang).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "about/scanner_info.h"
#include "core/host.h"
#include "serial/frames.h"
#include "serial/serial_download.h"
#include "serial/serial_link.h"

namespace {

// Stops the run where an invariant does not hold.
void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// The line as the fuzzer plays it. Each read takes one control byte: 0xFF the
// line is down (-1), bit 7 set a read that times out with nothing, otherwise
// up to (byte & 0x3F) + 1 bytes of the input follow (0x40 set: the first of
// them is STX, so replies get past the first check often). Each write takes
// one byte: 0 the write fails, 1 nothing goes out, else all of it. Once the
// input is used up the line is down.
class FuzzPort : public fw::SerialPortDevice {
public:
    FuzzPort(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Open(const char*) override {
        Check(!open_);  // opened twice without a close
        const int c = Next();
        if (c == 0) return false;
        open_ = true;
        ++opens;
        return true;
    }
    int Read(uint8_t* buffer, size_t count) override {
        Check(open_);
        ++reads;
        const int c = Next();
        if (c < 0 || c == 0xFF) return -1;
        if (c & 0x80) return 0;
        size_t n = static_cast<size_t>(c & 0x3F) + 1;
        if (n > count) n = count;
        size_t got = 0;
        if ((c & 0x40) && got < n) buffer[got++] = fw::kStx;
        while (got < n && pos_ < size_) buffer[got++] = data_[pos_++];
        return static_cast<int>(got);
    }
    int Write(const uint8_t*, size_t count) override {
        Check(open_);
        ++writes;
        const int c = Next();
        if (c <= 0) return -1;
        if (c == 1) return 0;
        return static_cast<int>(count);
    }
    void PurgeReceive() override { Check(open_); }
    void Close() override {
        Check(open_);  // the link closes only what it opened
        open_ = false;
    }

    bool IsOpen() const { return open_; }
    size_t Used() const { return pos_; }

    int opens = 0;
    size_t reads = 0;
    size_t writes = 0;

private:
    int Next() { return pos_ < size_ ? data_[pos_++] : -1; }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool open_ = false;
};

class CheckingHost : public fw::Host {
public:
    void ShowWarning(const char* text, const char* caption, fw::Owner, bool) override {
        Check(text != nullptr && caption != nullptr && std::strlen(text) > 0);
        ++warnings;
    }
    void ShowProgress(int percent) override {
        Check(percent >= 0 && percent <= 100);
        Check(percent >= lastPercent);  // a download's bar never goes back
        lastPercent = percent;
    }
    void PumpMessages() override {}
    void SetBusyCursor() override { ++busy; }
    void RestoreCursor() override { ++restored; }

    int warnings = 0;
    int lastPercent = 0;
    int busy = 0, restored = 0;
};

// A numbering-unit image: the first 0x20000 bytes go out.
const fw::FirmwareImage& Image() {
    static fw::FirmwareImage image = [] {
        fw::FirmwareImage i;
        i.bytes.assign(fw::kImageSize, 0x5A);
        i.kind = 3;
        i.targetUnit = 2;
        i.sumAddress = 0x1FFFF;
        i.loaded = fw::LoadState::Loaded;
        return i;
    }();
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t scenario = data[0] % 4;
    FuzzPort port(data + 1, size - 1);
    CheckingHost host;
    fw::SerialLink link;
    link.port = &port;
    link.host = &host;
    // The waits measure real time; the fuzzer's port answers at once, so
    // only the count of reads bounds a run.
    link.ackWaitMs = 50;
    link.replyRestWaitMs = 50;
    link.busyLimitMs = 50;
    // No rest between busy polls: the port answers the next one at once anyway,
    // and a 5 ms sleep per busy reply made the run wait instead of execute.
    link.busyPauseMs = 0;

    switch (scenario) {
        case 0:
        case 1: {
            fw::ResetLineSettings(link);
            if (!fw::OpenSerialPort(link, "COM1")) break;
            const int r = scenario == 0 ? fw::PollScanner(link) : fw::WaitAckAndPoll(link);
            if (r == 1) {
                Check(link.replyBuffer[0] == fw::kStx || scenario == 1);
                Check(link.replyLength >= 1 && link.replyLength <= fw::kReplyBufferSize);
            }
            Check(link.failedPolls <= fw::kMaxFailedPolls + 1);
            fw::CloseSerialPort(link);
            break;
        }
        case 2: {
            const int r = fw::SerialDownload(link, Image(), "COM1");
            Check(!port.IsOpen());               // closed on every way out
            Check(host.busy == 1 && host.restored >= 1);
            Check(r == 1 || host.warnings >= 1);  // every failure is told
            if (r == 1) Check(host.lastPercent == 100);
            break;
        }
        case 3: {
            fw::AboutTexts texts;
            fw::ShowSerialScannerInfo(link, "COM1", texts);
            Check(!port.IsOpen());
            Check(!texts.vendor.empty() && !texts.product.empty());
            Check(texts.version1.size() <= 11 && texts.version2.size() <= 11);
            break;
        }
    }
    // Every loop ends: each read or write takes a byte of the input, and once
    // it is used up the line is down, after which only a few attempts remain.
    Check(port.reads + port.writes <= port.Used() + 64);
    return 0;
}
