// about and list: what the scanner and the buses report (all platforms).
#include <cstdio>
#include <optional>
#include <vector>

#include "about/about_fields.h"
#include "about/scanner_info.h"
#include "cli/cli_commands.h"
#include "cli/facts_json.h"
#include "cli/image_report.h"
#include "cli/links.h"
#include "cli/sha256.h"
#include "cli/terminal_text.h"
#include "core/app_state.h"

namespace fw {
namespace {

// Pads the label to 32 characters so that the values line up; a longer label is kept whole and
// pushes its value right. A row is dropped when both texts are empty, so a caller can pass unused
// label and value pairs without testing them. The value is made printable here, the label is
// written as it is.
void PrintRow(std::ostream& out, const std::string& label, const std::string& value) {
    if (label.empty() && value.empty()) return;
    std::string padded = label;
    if (padded.size() < 32) padded.resize(32, ' ');
    out << padded << ' ' << PrintableField(value) << '\n';
}

// What the About box shows, with the file, the scanner and its versions as
// every command names them.
struct AboutReport {
    AboutTexts texts;
    std::string file;  // the firmware file given, if any
    std::string sha256;  // of its bytes
    std::optional<DeviceFacts> device;  // the scanner that answered, if any
    // Stays as constructed when no scanner was asked for its versions; on the serial path its
    // outcome also decides the exit code.
    UnitVersions versions;
    std::optional<std::string> port;  // the serial port asked (--serial), if any
};

// `build`: the build facts of --version.
void PrintAbout(std::ostream& out, bool json, const std::string& build, const AboutReport& report,
                const FirmwareImage& image) {
    const AboutTexts& texts = report.texts;
    if (json) {
        // The four keys are present in every report: without a file or an answering device the
        // value is null, so a script need not test for a missing key.
        nlohmann::ordered_json about = {
            {"program", ProgramJson(texts, build)},
            {"file", report.file.empty() ? nlohmann::ordered_json(nullptr)
                                         : FileJson(report.file, &image, report.sha256)},
            {"device",
             report.device ? DeviceJson(*report.device) : nlohmann::ordered_json(nullptr)},
            {"versions", VersionsJson(report.versions)},
        };
        out << JsonLine(about) << '\n';
        return;
    }
    PrintRow(out, "Version Number :", texts.versionNumber);
    PrintRow(out, "Version Information :", texts.versionInformation);
    PrintRow(out, "Scanner Name :", texts.scannerName);
    PrintRow(out, "Unit Name :", texts.unitName);
    PrintRow(out, "File Version :", texts.fileVersion);
    PrintRow(out, "Vendor ID :", texts.vendor);
    PrintRow(out, "Products ID :", texts.product);
    PrintRow(out, texts.label1, texts.version1);
    PrintRow(out, texts.label2, texts.version2);
    PrintRow(out, texts.label3, texts.version3);
    PrintRow(out, texts.label4, texts.version4);
    // The box has room for a short port name only; the command line shows it whole.
    const std::string host = report.port ? *report.port : texts.hostId;
    // The labels are optional: where the texts carry none, the SCSI wording stands.
    PrintRow(out, texts.hostLabel.value_or("Current SCSI Host ID :"), host);
    PrintRow(out, texts.targetLabel.value_or("Current SCSI Target ID :"), texts.targetId);
}

constexpr const char* kTalkingOverScsi = "while talking to the scanner over SCSI (no request sent after the stop)";

}  // namespace

// The file is loaded before any device is touched, so a refused file ends the command with nothing
// asked. After that a failed search or a silent scanner still leads to a printed report, and the
// exit code carries the failure. Several scanners are the exception: that path returns without a
// report.
int RunAbout(CliContext& context) {
    Links links(context.voice, context.args, context.platform);
    if (const int code = links.Open(); code != kExitOk) return code;
    AppState app;
    AboutReport report;
    report.port = context.args.serialPort;
    if (!context.args.files.empty()) {
        std::vector<uint8_t> bytes;
        if (!LoadImageFile(context.voice, context.settings, context.args.files[0], app.image,
                           &bytes))
            return kExitFileRefused;
        report.file = context.args.files[0];
        report.sha256 = Sha256Hex(bytes.data(), bytes.size());
    }

    AboutTexts& texts = report.texts;
    FillProgramTexts(texts);
    FillFileTexts(texts, app.image);
    int code = kExitOk;
    if (context.args.serialPort) {
        const std::string& port = *context.args.serialPort;
        // Set before the first call on the port, so that a stop during the exchange is reported
        // with this place.
        context.stage.Set("while talking to the scanner on " + port + " (port closed and restored)");
        SerialLink serial;
        serial.port = &links.Port();
        serial.host = &context.voice.host;
        report.versions = ShowSerialScannerInfo(serial, port.c_str(), texts);
        // The box always opens; a script wants to know whether a scanner answered.
        code = ExitCodeFor(report.versions.outcome);
        // Left empty when nothing answered, which makes the JSON device null although a port was
        // named.
        if (report.versions.Answered()) report.device = SerialDevice(port);
    } else {
        ScsiLink link(links.Aspi(), context.voice.host);
        // Must come before the bus search, because the time limits and the trace apply to requests
        // sent after it.
        links.Prepare(link);
        BusScan scan;
        context.stage.Set(kTalkingOverScsi);
        // The scanner is held while it is asked; one another run holds is asked nothing.
        DeviceLock held;
        // Each step runs only if the one before it succeeded: search, claim, then the questions.
        // ClaimScanner leaves the chosen address and identity in the link, and the lock in `held`,
        // which lives until the end of this block, past the release of the manager.
        code = ScanBuses(context.voice, context.platform, context.args.simulate, link,
                         Owner::AboutBox, scan);
        if (code == kExitOk)
            code = ClaimScanner(context.voice, context.args.device, context.args.simulate, link,
                                scan, held);
        // ClaimScanner has already listed the candidates, and no one of them can be described as
        // the scanner.
        if (code == kExitSeveralScanners) {
            ReleaseAspi(link);
            return code;
        }
        if (code == kExitOk) {
            report.device = ScsiDevice(link.target, NodeOf(scan, link.target), link.identity);
            report.versions = FillScsiScannerInfo(link, texts);
        } else {
            // Reached for every other failure too, such as a scanner in use by another run; the
            // report is still completed and printed.
            FillNoScsiDevice(link, texts);
        }
        ReleaseAspi(link);
    }
    context.voice.host.EndLine();
    PrintAbout(context.out, context.args.json, context.platform.build, report, app.image);
    return code;
}

// Finding no device or no usable scanner is a valid answer here and exits with kExitOk; a nonzero
// code comes from opening the links or from the search itself.
int RunList(CliContext& context) {
    Links links(context.voice, context.args, context.platform);
    if (const int code = links.Open(); code != kExitOk) return code;
    BusScan scan;
    context.stage.Set(kTalkingOverScsi);
    if (const int code = links.ScanDevices(scan); code != kExitOk) return code;

    // The scanner a download without --device would use: the only accepted one.
    const ScsiDeviceInfo* used = nullptr;
    int accepted = 0;
    // One another run holds counts as the scanner it may be; it was asked nothing.
    auto scanner = [](const ScsiDeviceInfo& device) {
        // A held device may have no known identity, so its accepted flag alone could not settle
        // the question.
        return device.heldBy.empty() ? device.acceptedScanner : MayBeScanner(device);
    };
    // Remembers the first match but goes on counting. With scanners at 0:3 and 0:5 the pointer
    // stays on 0:3 and the count reaches 2, so the next step clears the pointer: the choice would
    // be ambiguous. The pointer refers into scan.devices, which must not change from here on.
    for (const ScsiDeviceInfo& device : scan.devices)
        if (scanner(device) && ++accepted == 1) used = &device;
    if (accepted != 1) used = nullptr;

    if (context.args.json) {
        nlohmann::ordered_json devices = nlohmann::ordered_json::array();
        for (const ScsiDeviceInfo& d : scan.devices) {
            nlohmann::ordered_json device = DeviceJson(ScsiDevice(d.at, NodeOf(scan, d.at), d.identity));
            // Here "scanner" is the accepted flag itself, while "used" compares addresses of list
            // elements, which is why the loop takes them by reference.
            device.update({{"adapter", d.at.adapter},
                           {"target", d.at.target},
                           {"type", d.type},
                           {"scanner", d.acceptedScanner},
                           {"used", &d == used},
                           {"heldBy", d.heldBy.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(d.heldBy)}});
            devices.push_back(device);
        }
        // At this level "used" is the address as text, such as "0:3", or null; inside a device it
        // is true or false.
        context.out << JsonLine({{"devices", devices},
                                 {"used", used ? nlohmann::ordered_json(AddressText(used->at)) : nlohmann::ordered_json(nullptr)}})
                    << '\n';
        return kExitOk;
    }
    if (scan.devices.empty()) {
        context.out << "no device answered INQUIRY\n";
        return kExitOk;
    }
    context.out << "  A:T  NODE        TYPE  VENDOR    PRODUCT           REV\n";
    for (const ScsiDeviceInfo& d : scan.devices) {
        const std::string found = NodeOf(scan, d.at);
        const std::string node = found.empty() ? std::string(1, '-') : found;
        char line[320];
        // A row too long for the buffer is cut, not overrun; the holder's name is added outside
        // the buffer and stays whole. The temporary strings behind the c_str() calls live until
        // this call has finished.
        std::snprintf(line, sizeof line, "%c %-4s %-11s %4u  %-8s  %-16s  %s", &d == used ? '*' : ' ',
                      AddressText(d.at).c_str(), PrintableField(node).c_str(), unsigned{d.type},
                      PrintableField(d.identity.vendor).c_str(), PrintableField(d.identity.product).c_str(),
                      PrintableField(d.identity.revision).c_str());
        context.out << line << (d.heldBy.empty() ? "" : "  held: in use by " + d.heldBy) << '\n';
    }
    // No scanner is marked both when there are several and when there is none, so the count tells
    // the two apart.
    if (used)
        context.out << "* the scanner a download uses\n";
    else if (accepted > 1)
        context.out << accepted << " scanners: send and about need --device\n";
    else
        context.out << "no scanner this program loads\n";
    return kExitOk;
}

}  // namespace fw
