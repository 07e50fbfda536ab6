// What one send found and what became of it, as one record (all platforms).
#include "cli/send_report.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/image_report.h"
#include "cli/terminal_text.h"

namespace fw {
namespace {

// Turns one SendReport and its FirmwareImage into the text shown before writing, and into JSON for
// the summary, the result and the history line. The functions only read the report, so the caller
// fills it step by step and may print it at any stage. A device that was never reached becomes
// null in the JSON and leaves the device part of the text empty. SummaryText joins the file part
// and the device part, while HistoryEntry merges ResultJson into its own facts.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The address comes with the image and may lie past its last byte, so it is checked before
// indexing; such an image shows 0x00.
uint8_t SumByte(const FirmwareImage& image) {
    return image.bytes.size() > image.sumAddress ? image.bytes[image.sumAddress] : 0;
}

// One of the image's fixed texts for people: "unknown" while it is "I don't know.".
std::string Field(const char (&field)[16]) {
    // The comparison is with the raw text, before escaping. Anything else goes through
    // PrintableField, so control bytes and bytes above 0x7E reach the terminal as \xNN.
    const std::string text = ImageText(field);
    return text == "I don't know." ? "unknown" : PrintableField(text);
}

// Also false while no device was reached, so callers then take the serial branch: SummaryJson
// gives a unit and a null bufferId.
bool Scsi(const SendReport& report) { return report.device && report.device->link == "scsi"; }

}  // namespace

nlohmann::ordered_json SummaryJson(const SendReport& report, const FirmwareImage& image) {
    // The signature is passed as a pointer into the report, null when none was checked.
    nlohmann::ordered_json summary = {{"file", FileJson(report.file, &image, report.sha256, report.signature ? &*report.signature : nullptr)},
                              {"device", report.device ? DeviceJson(*report.device) : nlohmann::ordered_json(nullptr)},
                              {"dryRun", report.dryRun}};
    summary["versionsBefore"] = VersionsJson(report.before);
    // Over SCSI the image goes to a buffer ID, over the serial link to a unit.
    const nlohmann::ordered_json target = image.targetUnit;
    // Both keys are present either way. Target unit 3 gives bufferId 3 and unit null over SCSI,
    // and the reverse over the serial link.
    summary["writeTo"] = {{"bufferId", Scsi(report) ? target : nullptr}, {"unit", Scsi(report) ? nullptr : target}};
    summary["imprinter"] = report.imprinterSlot.empty()
                               ? nlohmann::ordered_json(nullptr)
                               : nlohmann::ordered_json{{"slot", report.imprinterSlot}, {"why", report.imprinterWhy}};
    // Null means that no comparison was made, which a reader must be able to tell from one that
    // found another version.
    summary["reinstall"] =
        report.reinstall.compared ? nlohmann::ordered_json(report.reinstall.same) : nullptr;
    return summary;
}

std::string SummaryText(const SendReport& report, const FirmwareImage& image) {
    return SummaryFileText(report, image, 1) + SummaryDeviceText(report, image);
}

// The count appears only above 1: with 3 devices the first line ends in " to 3 devices", with 1 it
// ends after the file name.
std::string SummaryFileText(const SendReport& report, const FirmwareImage& image, size_t devices) {
    std::string text = "About to send " + Printable(report.file) +
                       (devices > 1 ? " to " + std::to_string(devices) + " devices" : "") + "\n";
    // An empty hash means the system could not compute it; the line stays, so the gap is visible.
    text += "  SHA-256      " + (report.sha256.empty() ? std::string("unknown") : report.sha256) + "\n";
    if (report.signature) text += "  signature    " + Printable(SignatureText(*report.signature)) + "\n";
    // Hex pads to a minimum number of digits: sum byte 0x5A at address 0x1FFFF reads "0x5A at
    // 0x01FFFF".
    text += "  image        kind " + std::to_string(image.kind) + ", unit " + std::to_string(image.targetUnit) +
            ", " + Field(image.scannerName) + " " + Field(image.unitName) + ", version " +
            Field(image.fileVersion) + ", sum byte " + Hex(SumByte(image), 2) + " at " + Hex(image.sumAddress, 6) +
            "\n";
    return text;
}

// Each line ends in a newline, so the result can be appended straight to the file part, or once
// per device after a single file part.
std::string SummaryDeviceText(const SendReport& report, const FirmwareImage& image) {
    if (!report.device) return {};
    const DeviceFacts& device = *report.device;
    std::string text = "  scanner      " + DeviceText(device);
    if (Scsi(report))
        text += ": " + PrintableField(device.identity.vendor) + " " + PrintableField(device.identity.product) + " " +
                PrintableField(device.identity.revision);
    text += "\n";
    // In the order the scanner's layout gives them, as after the download.
    if (report.before.Answered())
        for (const UnitVersion& field : report.before.fields)
            text += "  now          " + VersionLabel(field) + ": " + PrintableField(field.value) + "\n";
    else
        text += "  now          the unit versions cannot be read\n";
    text += Scsi(report) ? "  writes to    buffer ID " + std::to_string(image.targetUnit) + "\n"
                         : "  writes to    unit " + std::to_string(image.targetUnit) + "\n";
    if (!report.imprinterSlot.empty())
        text += "  imprinter    " + report.imprinterSlot + "-imprinter slot: " + report.imprinterWhy + "\n";
    if (report.reinstall.same)
        text += "  note         " + ReinstallText(report.reinstall) +
                ", the version of this file: this is a reinstall\n";
    return text;
}

namespace {

// The sense of the CHECK CONDITION the run failed on, with its category; null otherwise.
nlohmann::ordered_json SenseJson(const Outcome& failure) {
    // Sense data belongs to a CHECK CONDITION alone, so for any other cause the fields are not
    // reported as if the device had sent them.
    if (failure.Ok() || failure.cause != Cause::CheckCondition) return nullptr;
    return {{"key", failure.sense.key},
            {"asc", failure.sense.asc},
            {"ascq", failure.sense.ascq},
            {"category", SenseCategoryName(failure.Category())}};
}

}  // namespace

// "verified" has three states: null without a verdict, otherwise true or false. HistoryEntry takes
// over this whole object, so a key added here also appears in the history.
nlohmann::ordered_json ResultJson(const SendReport& report) {
    nlohmann::ordered_json result = {
        {"result", report.result},
        {"code", report.exitCode},
        {"versionsBefore", VersionsJson(report.before)},
        {"versionsAfter", VersionsJson(report.after)},
        {"verified", report.verified ? nlohmann::ordered_json(*report.verified)
                                     : nlohmann::ordered_json(nullptr)},
        {"sense", SenseJson(report.failure)}};
    return result;
}

nlohmann::ordered_json HistoryEntry(const SendReport& report, const FirmwareImage& image) {
    nlohmann::ordered_json entry = {
        {"device", report.device ? DeviceJson(*report.device) : nlohmann::ordered_json(nullptr)},
        {"file", FileJson(report.file, &image, report.sha256, report.signature ? &*report.signature : nullptr)},
        {"dryRun", report.dryRun},
        {"simulated", report.simulated},
        // Set by the caller on the line of a stored firmware.
        {"id", nullptr},
        {"stored", false},
    };
    // update() overwrites keys that exist and appends the rest, so the result's keys follow
    // "stored". The two sets share no key now; if one were added to both, the value from
    // ResultJson would win.
    entry.update(ResultJson(report));
    return entry;
}

}  // namespace fw
