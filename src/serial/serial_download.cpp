// Transfer File over the serial link: the image's first 0x20000 bytes in 514 frames (all
// platforms).
#include "serial/serial_download.h"

#include <span>

#include "core/string_table.h"
#include "serial/frames.h"

namespace fw {
namespace {

// Carries one firmware image to the scanner as a start frame, data frames in address order and an
// end frame, all built in the link's single frame buffer. Each frame must be written, acknowledged
// and followed by a good poll before the next overwrites that buffer. Failures tell the user
// first, then come back as a step and a cause.
constexpr const char* kOpenErrorCaption = "Serial Communication error";
constexpr const char* kOpenError = "Serial Open Error";
constexpr const char* kNoScanner = "No Scanner !";
constexpr const char* kStartWriteFailed = "Sending Startcode failed !";
constexpr const char* kStartNotAcknowledged = "Sending Start code failed !";
constexpr const char* kDataFailed = "Sending Intermediate code failed !";
constexpr const char* kEndFailed = "Sending End code failed !";
constexpr uint32_t kBlock = kDownloadBlockSize;

// For use only once the port has been opened: GiveUpSerial closes it and restores the cursor
// before showing the text. Earlier failures clean up by hand.
Outcome GiveUp(SerialLink& link, const char* text, Step step, Cause cause) {
    GiveUpSerial(link, text);
    return Failed(step, cause);
}

// Why a poll or an acknowledgement wait ended without the answer it needed.
Cause PollCause(const SerialLink& link) { return link.busyTooLong ? Cause::Busy : Cause::NoAnswer; }

// With three rewrites a frame is written at most four times. The first three failures each show
// the text here; the fourth returns false and leaves the message to GiveUp.
bool SendFrame(SerialLink& link, size_t length, const char* writeFailedText) {
    return SendFrameOrTell(link, length, writeFailedText, kMaxFrameRewrites);
}

}  // namespace

void TellSerialOpenFailed(Host& host) { host.ShowWarning(kOpenError, kOpenErrorCaption, Owner::MainDialog); }

Outcome SendSerialImage(SerialLink& link, const FirmwareImage& image, const char* portName) {
    Host& host = *link.host;
    // Without the image's first 0x20000 bytes there is nothing sound to send.
    if (image.bytes.size() < kSerialDownloadSize) {
        host.ShowWarning(LoadText(kStrNotOpenFile).c_str(), kSerialErrorCaption, Owner::MainDialog);
        return Failed(Step::StartFrame, Cause::ShortImage);
    }
    const TargetUnit unit = image.targetUnit;

    host.SetBusyCursor();
    host.PumpMessages();

    // An empty claimPort means nobody needs asking. On refusal the port was never opened, so only
    // the cursor is put back.
    if (link.claimPort && !link.claimPort(portName)) {
        host.ShowWarning(LoadText(kStrScannerBusy).c_str(), kSerialErrorCaption, Owner::MainDialog);
        host.RestoreCursor();
        return Failed(Step::PortOpen, Cause::Busy);
    }
    ResetLineSettings(link);
    if (!OpenSerialPort(link, portName)) {
        CloseSerialPort(link);
        TellSerialOpenFailed(host);
        host.RestoreCursor();
        return Failed(Step::PortOpen, Cause::NoScanner);
    }
    host.PumpMessages();

    // Any status except busy passes here; only the acknowledgement waits below insist on 0x00.
    if (!PollScanner(link)) return GiveUp(link, kNoScanner, Step::Poll, PollCause(link));
    host.PumpMessages();

    size_t length = BuildDownloadStartFrame(link.frameBuffer, unit);
    if (!SendFrame(link, length, kStartWriteFailed))
        return GiveUp(link, kStartWriteFailed, Step::StartFrame, Cause::WriteFailed);
    // If no ACK comes, no new poll runs, so busyTooLong still holds false from the last successful
    // one and the cause is NoAnswer.
    if (!WaitAckAndPoll(link)) return GiveUp(link, kStartNotAcknowledged, Step::StartFrame, PollCause(link));

    uint32_t remaining = kSerialDownloadSize;
    for (uint32_t k = 0; k < kSerialDataFrames; ++k) {
        const uint32_t offset = k * kBlock;
        // The fixed-size span checks no bounds; the size test at the top keeps the last block
        // inside the image.
        const std::span<const uint8_t, kDownloadBlockSize> block(image.bytes.data() + offset,
                                                                 kDownloadBlockSize);
        length = BuildDownloadDataFrame(link.frameBuffer, unit, offset, block);
        if (!SendFrame(link, length, kDataFailed)) return GiveUp(link, kDataFailed, Step::DataFrames, Cause::WriteFailed);
        if (!WaitAckAndPoll(link)) return GiveUp(link, kDataFailed, Step::DataFrames, PollCause(link));
        remaining -= kBlock;
        // The division rounds down, so progress rounds up: 130816 bytes left after the first frame
        // gives 99, shown as 1.
        host.ShowProgress(static_cast<int>(100 - remaining * 100 / kSerialDownloadSize));
        host.PumpMessages();
    }

    length = BuildDownloadEndFrame(link.frameBuffer, unit);
    if (!SendFrame(link, length, kEndFailed)) return GiveUp(link, kEndFailed, Step::EndFrame, Cause::WriteFailed);
    if (!WaitAckAndPoll(link)) return GiveUp(link, kEndFailed, Step::EndFrame, PollCause(link));
    // A port held for the whole run stays open here.
    CloseSerialPort(link);
    host.RestoreCursor();
    return {};
}

int SerialDownload(SerialLink& link, const FirmwareImage& image, const char* portName) {
    return SendSerialImage(link, image, portName).Ok() ? 1 : 0;
}

}  // namespace fw
