// Transfer File over the serial link: the image's first 0x20000 bytes in 514 frames (all
// platforms).
#pragma once

#include <cstdint>

#include "core/firmware_image.h"
#include "core/outcome.h"
#include "serial/serial_link.h"

namespace fw {

// How much of the image goes over the serial link, and in how many data frames.
inline constexpr uint32_t kSerialDownloadSize = 0x20000;
inline constexpr uint32_t kSerialDataFrames = 512;

// How often one frame is written again after its write failed (each time after
// the user closed the message); then the download gives up.
inline constexpr int kMaxFrameRewrites = 3;

// The message Transfer File shows when the port cannot be opened; for a
// caller that found so before sending (the command line, refusing early).
void TellSerialOpenFailed(Host& host);

// Sends the image on port `portName`: start frame, 512 data frames, end frame,
// each acknowledged with status 0x00 before the next. Through link.host, which
// must be set, it shows every failure (owned by the main dialog), paints the
// progress bar and keeps the wait cursor up; it closes the port on every way
// out. Returns what became of it: the step that failed (PortOpen, Poll,
// StartFrame, DataFrames, EndFrame) after the user was told why.
Outcome SendSerialImage(SerialLink& link, const FirmwareImage& image, const char* portName);

// SendSerialImage as the dialog calls it: 1 all sent and acknowledged; 0 failed
// and the user told why.
int SerialDownload(SerialLink& link, const FirmwareImage& image, const char* portName);

}  // namespace fw
