// What one send found and what became of it, as one record: the summary before
// writing, the JSON result and the history line are all written from it (all platforms).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "about/unit_versions.h"
#include "cli/exit_codes.h"
#include "cli/facts_json.h"
#include "cli/reinstall.h"
#include "core/firmware_image.h"
#include "image/signature.h"

namespace fw {

struct SendReport {
    std::string file;    // the firmware file as given
    std::string sha256;  // of the very bytes that were decoded and sent
    std::optional<SignatureCheck> signature;  // once checked
    std::optional<DeviceFacts> device;  // none until the scanner was reached
    UnitVersions before, after;
    // The unit the image is for: whether it already runs the image's version.
    ReinstallCheck reinstall;
    // Kinds 6 and 8 over SCSI: the imprinter slot and why it was chosen.
    std::string imprinterSlot, imprinterWhy;
    bool dryRun = false;
    bool simulated = false;  // sent to the simulated scanner (--simulate)
    std::string result;  // "completed", "dry run", "time-out", ...; empty until decided
    int exitCode = 0;
    std::optional<bool> verified;  // with --verify
    Outcome failure;               // the step that failed and why (over SCSI); Ok when none did
};

// The look before writing: for people, and as the "summary" object.
std::string SummaryText(const SendReport& report, const FirmwareImage& image);
// Its two parts, for a look at several devices: what is sent (the file, to
// `devices` devices), and one device (the scanner, its versions now, where the
// image goes).
std::string SummaryFileText(const SendReport& report, const FirmwareImage& image, size_t devices);
std::string SummaryDeviceText(const SendReport& report, const FirmwareImage& image);
nlohmann::ordered_json SummaryJson(const SendReport& report, const FirmwareImage& image);

// The "result" object printed at the end with --json.
nlohmann::ordered_json ResultJson(const SendReport& report);

// One history entry (without "time" and "host", which the caller adds).
nlohmann::ordered_json HistoryEntry(const SendReport& report, const FirmwareImage& image);

}  // namespace fw
