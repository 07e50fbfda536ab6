// What the About box asks the scanner over either link, and every text it then shows (all
// platforms).
#include "about/scanner_info.h"

#include <algorithm>
#include <cstring>

#include "about/about_fields.h"
#include "core/string_table.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scsi_request.h"
#include "serial/frames.h"

namespace fw {
namespace {

constexpr int kReadyTests = 11;

constexpr const char* kOpenError = "Serial Open Error !";
constexpr const char* kNoScanner = "No scanner !";
constexpr const char* kWriteError = "Sending Startcode error !";
constexpr const char* kNoVersion = "Can't get Version !";

// The identity texts are shorter than the message; each keeps what fits.
template <size_t N>
void SetNoDevice(char (&field)[N]) {
    const size_t length = std::min(N - 1, std::strlen(kNoDevice));
    std::memcpy(field, kNoDevice, length);
    field[length] = '\0';
}

bool SendVersionRequest(SerialLink& link) {
    const size_t length = BuildVersionRequestFrame(link.frameBuffer);
    return SendFrameOrTell(link, length, kWriteError, kMaxVersionRewrites);
}

void GiveUp(SerialLink& link, const char* text) { GiveUpSerial(link, text); }

}  // namespace

void FillNoScsiDevice(ScsiLink& link, AboutTexts& texts) {
    SetNoDevice(link.identity.vendor);
    SetNoDevice(link.identity.product);
    SetNoDevice(link.identity.revision);
    texts.vendor = texts.product = texts.version1 = kNoDevice;
    texts.hostId = texts.targetId = kNoDevice;
    texts.label1 = LoadText(kStrProgramVersion);
    texts.version2.clear();
    texts.version3.clear();
    texts.version4.clear();
    texts.label2.clear();
    texts.label3.clear();
    texts.label4.clear();
}

void ShowScsiScannerInfo(ScsiLink& link, AboutTexts& texts) {
    ReleaseAspi(link);
    if (!FindScanner(link, Owner::AboutBox)) {
        FillNoScsiDevice(link, texts);
        return;
    }
    FillScsiScannerInfo(link, texts);
}

void FillScsiScannerInfo(ScsiLink& link, AboutTexts& texts) {
    texts.hostId = IdText(link.target.adapter);
    texts.targetId = IdText(link.target.target);
    texts.vendor = link.identity.vendor;
    texts.product = link.identity.product;

    const uint8_t target = link.target.target;
    // Once a request has not ended in time the manager is stuck; asking again
    // would only wait out the limit once more per request.
    for (int i = 0; i < kReadyTests && !link.timedOut; ++i)
        if (TestUnitReady(link, target) == 0) break;

    uint8_t reply[kUnitVersionsSize] = {};
    std::array<bool, 3> good = {};
    for (size_t i = 0; i < kVersionReadLengths.size() && !link.timedOut; ++i)
        good[i] = ReadUnitVersions(link, target, kVersionReadLengths[i], reply) == 0;
    FillScsiVersionTexts(texts, VersionLayout(good), reply, link.identity.revision);
}

void ShowSerialScannerInfo(SerialLink& link, const char* portName, AboutTexts& texts) {
    bool failed = false;
    ResetLineSettings(link);
    if (!OpenSerialPort(link, portName)) {
        GiveUp(link, kOpenError);
        failed = true;
    }
    if (!failed && !PollScanner(link)) {
        GiveUp(link, kNoScanner);
        failed = true;
    }
    if (!failed && (!SendVersionRequest(link) || !WaitAckAndPoll(link))) {
        GiveUp(link, kNoVersion);
        failed = true;
    }

    texts.label1 = LoadText(kStrMechaUnitVersion);
    texts.label2 = LoadText(kStrImprinterUnitVersion);
    texts.label3.clear();
    texts.label4.clear();
    texts.hostLabel = LoadText(kStrSerialPortId);
    texts.hostId = link.portName;
    texts.targetLabel = std::string();
    texts.targetId.clear();

    if (failed) {
        texts.vendor = texts.product = texts.version1 = texts.version2 = kNoDevice;
        texts.version3.clear();
        texts.version4.clear();
    } else {
        const size_t arrived =
            link.replyLength < kReplyBufferSize ? link.replyLength : kReplyBufferSize;
        FillSerialReplyTexts(texts, std::span<const uint8_t>(link.replyBuffer, arrived));
    }
    CloseSerialPort(link);
}

AboutTexts GatherAboutTexts(const FirmwareImage& image, const TransferOptions& options,
                            ScsiLink& scsi, SerialLink& serial, const char* portName) {
    AboutTexts texts;
    FillProgramTexts(texts);
    FillFileTexts(texts, image);
    if (options.useSerial == 1)
        ShowSerialScannerInfo(serial, portName, texts);
    else
        ShowScsiScannerInfo(scsi, texts);
    return texts;
}

}  // namespace fw
