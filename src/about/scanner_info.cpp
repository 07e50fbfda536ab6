// What the About box asks the scanner over either link, and every text it then shows (all
// platforms).
#include "about/scanner_info.h"

#include <algorithm>
#include <cstring>

#include "about/about_fields.h"
#include "about/unit_versions.h"
#include "core/string_table.h"
#include "scsi/scanner_discovery.h"
#include "scsi/ready_test.h"
#include "serial/frames.h"

namespace fw {
namespace {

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

UnitVersions FillScsiScannerInfo(ScsiLink& link, AboutTexts& texts) {
    texts.hostId = IdText(link.target.adapter);
    texts.targetId = IdText(link.target.target);
    texts.vendor = link.identity.vendor;
    texts.product = link.identity.product;

    // Up to eleven ready tests, the first GOOD ends them; whatever they
    // answer, the versions are asked for.
    ReadyPolicy ready;
    ready.toleratedIsReady = false;
    const ReadyAnswer answer = TestUntilReady(link, ready);
    UnitVersions versions = ReadScsiUnitVersions(link, answer.last.cause == Cause::TimedOut);
    FillVersionTexts(texts, versions);
    return versions;
}

namespace {

// The version exchange: open, poll, the version request and its
// acknowledgement, the reply left in link.replyBuffer. `tell` shows each
// failure as the About box does; without it nothing is shown and the version
// request is written once. The port stays open after a success.
Outcome AskSerialVersions(SerialLink& link, const char* portName, bool tell) {
    const auto fail = [&link, tell](const char* text, Step step, Cause cause) {
        if (tell)
            GiveUp(link, text);
        else
            CloseSerialPort(link);
        return Failed(step, cause);
    };
    if (link.claimPort && !link.claimPort(portName)) {
        KeepPortName(link, portName);  // the About box names the port it could not ask
        return fail(LoadText(kStrScannerBusy).c_str(), Step::PortOpen, Cause::Busy);
    }
    ResetLineSettings(link);
    if (!OpenSerialPort(link, portName)) return fail(kOpenError, Step::PortOpen, Cause::NoScanner);
    if (!PollScanner(link)) return fail(kNoScanner, Step::Poll, link.busyTooLong ? Cause::Busy : Cause::NoAnswer);
    const bool written = tell ? SendVersionRequest(link) : WriteFrame(link, BuildVersionRequestFrame(link.frameBuffer));
    if (!written || !WaitAckAndPoll(link)) return fail(kNoVersion, Step::VersionRequest, link.busyTooLong ? Cause::Busy : Cause::NoAnswer);
    return {};
}

std::span<const uint8_t> ReplyArrived(const SerialLink& link) {
    return {link.replyBuffer, link.replyLength < kReplyBufferSize ? link.replyLength : kReplyBufferSize};
}

}  // namespace

UnitVersions ReadSerialUnitVersions(SerialLink& link, const char* portName) {
    UnitVersions versions;
    const Outcome asked = AskSerialVersions(link, portName, false);
    if (asked.Ok())
        versions = SerialUnitVersions(ReplyArrived(link));
    else
        versions.outcome = asked;
    CloseSerialPort(link);
    return versions;
}

UnitVersions ShowSerialScannerInfo(SerialLink& link, const char* portName, AboutTexts& texts) {
    const Outcome failed = AskSerialVersions(link, portName, true);

    texts.label1 = LoadText(kStrMechaUnitVersion);
    texts.label2 = LoadText(kStrImprinterUnitVersion);
    texts.label3.clear();
    texts.label4.clear();
    texts.hostLabel = LoadText(kStrSerialPortId);
    texts.hostId = link.portName;
    texts.targetLabel = std::string();
    texts.targetId.clear();

    UnitVersions versions;
    if (!failed.Ok()) {
        texts.vendor = texts.product = texts.version1 = texts.version2 = kNoDevice;
        texts.version3.clear();
        texts.version4.clear();
        versions.outcome = failed;
    } else {
        FillSerialReplyTexts(texts, ReplyArrived(link));
        versions = SerialUnitVersions(ReplyArrived(link));
    }
    CloseSerialPort(link);
    return versions;
}

AboutTexts GatherAboutTexts(const FirmwareImage& image, const TransferOptions& options,
                            ScsiLink& scsi, SerialLink& serial, const char* portName) {
    AboutTexts texts;
    FillProgramTexts(texts);
    FillFileTexts(texts, image);
    if (options.useSerial == TransferLink::Serial)
        ShowSerialScannerInfo(serial, portName, texts);
    else
        ShowScsiScannerInfo(scsi, texts);
    return texts;
}

}  // namespace fw
