// What one send found and what became of it, as one record (all platforms).
#include "cli/send_report.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/image_report.h"
#include "cli/terminal_text.h"

namespace fw {
namespace {

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

uint8_t SumByte(const FirmwareImage& image) {
    return image.bytes.size() > image.sumAddress ? image.bytes[image.sumAddress] : 0;
}

std::string Field(const nlohmann::json& value) {
    return value.is_string() ? PrintableField(value.get<std::string>()) : "unknown";
}

bool Scsi(const SendReport& report) { return report.device && report.device->link == "scsi"; }

}  // namespace

const char* ResultName(int code) {
    switch (code) {
        case kExitOk: return "completed";
        case kExitNoScanner: return "no scanner";
        case kExitWrongModel: return "wrong model or option";
        case kExitNotReady: return "not ready";
        case kExitTransferFailed: return "transfer failed";
        case kExitTimeout: return "time-out";
        case kExitCommitFailed: return "commit failed";
        case kExitNotVerified: return "not verified";
        case kExitCancelled: return "cancelled";
        default: return "failed";
    }
}

nlohmann::json SummaryJson(const SendReport& report, const FirmwareImage& image) {
    nlohmann::json file = ImageReportJson(report.file, image, report.sha256);
    file["sumByte"] = SumByte(image);
    nlohmann::json summary = {{"file", file},
                              {"device", report.device ? DeviceJson(*report.device) : nlohmann::json(nullptr)},
                              {"dryRun", report.dryRun}};
    summary["versionsBefore"] = VersionsJson(report.before);
    if (Scsi(report))
        summary["writeTo"] = {{"bufferId", image.targetUnit}};
    else
        summary["writeTo"] = {{"unit", image.targetUnit}};
    summary["imprinter"] = report.imprinterSlot.empty()
                               ? nlohmann::json(nullptr)
                               : nlohmann::json{{"slot", report.imprinterSlot}, {"why", report.imprinterWhy}};
    return summary;
}

std::string SummaryText(const SendReport& report, const FirmwareImage& image) {
    const nlohmann::json file = ImageReportJson(report.file, image, report.sha256);
    std::string text = "About to send " + Printable(report.file) + "\n";
    text += "  SHA-256      " + Field(file["sha256"]) + "\n";
    text += "  image        kind " + std::to_string(image.kind) + ", unit " + std::to_string(image.targetUnit) +
            ", " + Field(file["scannerName"]) + " " + Field(file["unitName"]) + ", version " +
            Field(file["fileVersion"]) + ", sum byte " + Hex(SumByte(image), 2) + " at " + Hex(image.sumAddress, 6) +
            "\n";
    if (!report.device) return text;
    const DeviceFacts& device = *report.device;
    text += "  scanner      " + DeviceText(device);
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
    return text;
}

nlohmann::json ResultJson(const SendReport& report) {
    nlohmann::json result = {{"result", report.result},
                             {"code", report.exitCode},
                             {"versionsBefore", VersionsJson(report.before)},
                             {"versionsAfter", VersionsJson(report.after)}};
    if (report.verified) result["verified"] = *report.verified;
    return result;
}

nlohmann::json HistoryEntry(const SendReport& report, const FirmwareImage& image) {
    return {
        {"device", report.device ? DeviceJson(*report.device) : nlohmann::json(nullptr)},
        {"link", report.device ? report.device->link : std::string()},
        {"file", report.file},
        {"sha256", report.sha256},
        {"kind", image.kind},
        {"unit", image.targetUnit},
        {"fileVersion", ImageTextJson(image.fileVersion)},
        {"sumByte", SumByte(image)},
        {"result", report.result},
        {"exitCode", report.exitCode},
        {"versionsBefore", VersionsJson(report.before)},
        {"versionsAfter", VersionsJson(report.after)},
    };
}

}  // namespace fw
