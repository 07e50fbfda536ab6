// What the About box asks the scanner over either link, and every text it then shows (all
// platforms).
#pragma once

#include "about/about_texts.h"
#include "about/unit_versions.h"
#include "core/transfer_options.h"
#include "core/firmware_image.h"
#include "scsi/scsi_link.h"
#include "serial/serial_link.h"

namespace fw {

// The version request is written again at most this often after a failed write.
inline constexpr int kMaxVersionRewrites = 3;

// Fills the scanner part of `texts` over SCSI: releases the manager, searches
// for the scanner (its messages owned by the About box), tests it ready up to
// 11 times and reads its unit versions with 12, 20 and 24 bytes. Shows nothing
// of its own; the search shows its failures. Leaves link.identity set to
// "No device !" (cut to each field's size) when no scanner was found.
void ShowScsiScannerInfo(ScsiLink& link, AboutTexts& texts);

// The part of ShowScsiScannerInfo after the search, for the scanner that
// link.target and link.identity name (the manager loaded). Returns the
// versions it shows.
UnitVersions FillScsiScannerInfo(ScsiLink& link, AboutTexts& texts);

// What the box shows over SCSI when no scanner was found ("No device !").
void FillNoScsiDevice(ScsiLink& link, AboutTexts& texts);

// Fills the scanner part of `texts` over the serial port `portName`: open, poll,
// version request, reply fields. Tells the user of each failure (owned by the
// main dialog) and closes the port on every way out. Returns the versions it
// shows, or the step that failed.
UnitVersions ShowSerialScannerInfo(SerialLink& link, const char* portName, AboutTexts& texts);

// The versions a serial scanner reports, asked as the About box asks them
// (open, poll, version request, reply) but showing nothing; the port is closed
// on every way out. The outcome names the step that failed.
UnitVersions ReadSerialUnitVersions(SerialLink& link, const char* portName);

// Everything the box shows, the scanner asked over the link that `options` chooses.
AboutTexts GatherAboutTexts(const FirmwareImage& image, const TransferOptions& options,
                            ScsiLink& scsi, SerialLink& serial, const char* portName);

}  // namespace fw
