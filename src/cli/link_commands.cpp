// about and list: what the scanner and the buses report (all platforms).
#include <cstdio>

#include "about/about_fields.h"
#include "about/scanner_info.h"
#include "cli/cli_commands.h"
#include "cli/image_report.h"
#include "cli/links.h"
#include "cli/terminal_text.h"
#include "core/app_state.h"

namespace fw {
namespace {

void PrintRow(CliContext& context, const std::string& label, const std::string& value) {
    if (label.empty() && value.empty()) return;
    std::string padded = label;
    if (padded.size() < 32) padded.resize(32, ' ');
    context.out << padded << ' ' << PrintableField(value) << '\n';
}

nlohmann::json TextOrNull(const std::string& text) {
    if (text.empty() || text == kNoDevice || text == kUndefined || text == "Not Open File !" || text == "I don't know.")
        return nullptr;
    return text;
}

void PrintAbout(CliContext& context, const AboutTexts& texts) {
    if (context.args.json) {
        nlohmann::json versions = nlohmann::json::object();
        for (const auto& [label, value] : {std::pair{texts.label1, texts.version1}, std::pair{texts.label2, texts.version2},
                                           std::pair{texts.label3, texts.version3},
                                           std::pair{texts.label4, texts.version4}})
            if (!label.empty()) versions[label] = TextOrNull(value);
        nlohmann::json about = {
            {"versionNumber", texts.versionNumber},
            {"versionInformation", texts.versionInformation},
            {"scannerName", TextOrNull(texts.scannerName)},
            {"unitName", TextOrNull(texts.unitName)},
            {"fileVersion", TextOrNull(texts.fileVersion)},
            {"vendor", TextOrNull(texts.vendor)},
            {"product", TextOrNull(texts.product)},
            {"versions", versions},
        };
        if (context.args.serialPort) {
            about["port"] = *context.args.serialPort;
        } else {
            about["hostId"] = TextOrNull(texts.hostId);
            about["targetId"] = TextOrNull(texts.targetId);
        }
        context.out << JsonLine(about) << '\n';
        return;
    }
    PrintRow(context, "Version Number :", texts.versionNumber);
    PrintRow(context, "Version Information :", texts.versionInformation);
    PrintRow(context, "Scanner Name :", texts.scannerName);
    PrintRow(context, "Unit Name :", texts.unitName);
    PrintRow(context, "File Version :", texts.fileVersion);
    PrintRow(context, "Vendor ID :", texts.vendor);
    PrintRow(context, "Products ID :", texts.product);
    PrintRow(context, texts.label1, texts.version1);
    PrintRow(context, texts.label2, texts.version2);
    PrintRow(context, texts.label3, texts.version3);
    PrintRow(context, texts.label4, texts.version4);
    // The box has room for a short port name only; the command line shows it whole.
    const std::string host = context.args.serialPort ? *context.args.serialPort : texts.hostId;
    PrintRow(context, texts.hostLabel.value_or("Current SCSI Host ID :"), host);
    PrintRow(context, texts.targetLabel.value_or("Current SCSI Target ID :"), texts.targetId);
}

}  // namespace

int RunAbout(CliContext& context) {
    Links links;
    if (!links.Open(context)) return kExitNoScanner;
    AppState app;
    if (!context.args.files.empty() && !LoadImageFile(context, context.args.files[0], app.image))
        return kExitFileRefused;

    AboutTexts texts;
    int code = kExitOk;
    if (context.args.serialPort) {
        app.options.useSerial = 1;
        app.options.comPort = *context.args.serialPort;
        ScsiLink unused(links.Aspi(), context.host);
        SerialLink serial;
        serial.port = &links.Port();
        serial.host = &context.host;
        texts = GatherAboutTexts(app.image, app.options, unused, serial, app.options.comPort.c_str());
        // The box always opens; a script wants to know whether a scanner answered.
        if (texts.vendor == kNoDevice) code = kExitNoScanner;
    } else {
        FillProgramTexts(texts);
        FillFileTexts(texts, app.image);
        ScsiLink link(links.Aspi(), context.host);
        links.Prepare(link);
        BusScan scan;
        code = ScanBuses(context, link, Owner::AboutBox, scan);
        if (code == kExitOk) code = ChooseScanner(context, link, scan);
        if (code == kExitSeveralScanners) {
            ReleaseAspi(link);
            return code;
        }
        if (code == kExitOk)
            FillScsiScannerInfo(link, texts);
        else
            FillNoScsiDevice(link, texts);
        ReleaseAspi(link);
    }
    context.host.EndLine();
    PrintAbout(context, texts);
    return code;
}

int RunList(CliContext& context) {
    Links links;
    if (!links.Open(context)) return kExitNoScanner;
    ScsiLink link(links.Aspi(), context.host);
    links.Prepare(link);
    BusScan scan;
    const int code = ScanBuses(context, link, Owner::MainDialog, scan);
    ReleaseAspi(link);
    if (code != kExitOk) return code;

    // The scanner a download without --device would use: the only accepted one.
    const ScsiDeviceInfo* used = nullptr;
    int accepted = 0;
    for (const ScsiDeviceInfo& device : scan.devices)
        if (device.acceptedScanner && ++accepted == 1) used = &device;
    if (accepted != 1) used = nullptr;

    if (context.args.json) {
        nlohmann::json devices = nlohmann::json::array();
        for (const ScsiDeviceInfo& d : scan.devices) {
            const std::string node = NodeOf(scan, d.at);
            devices.push_back({{"address", AddressText(d.at)},
                               {"adapter", d.at.adapter},
                               {"target", d.at.target},
                               {"node", node.empty() ? nlohmann::json(nullptr) : nlohmann::json(node)},
                               {"type", d.type},
                               {"vendor", d.identity.vendor},
                               {"product", d.identity.product},
                               {"revision", d.identity.revision},
                               {"scanner", d.acceptedScanner},
                               {"used", &d == used}});
        }
        context.out << JsonLine({{"devices", devices},
                                 {"used", used ? nlohmann::json(AddressText(used->at)) : nlohmann::json(nullptr)}})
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
        std::snprintf(line, sizeof line, "%c %-4s %-11s %4u  %-8s  %-16s  %s\n", &d == used ? '*' : ' ',
                      AddressText(d.at).c_str(), PrintableField(node).c_str(), unsigned{d.type},
                      PrintableField(d.identity.vendor).c_str(), PrintableField(d.identity.product).c_str(),
                      PrintableField(d.identity.revision).c_str());
        context.out << line;
    }
    if (used)
        context.out << "* the scanner a download uses\n";
    else if (accepted > 1)
        context.out << accepted << " scanners: send and about need --device\n";
    else
        context.out << "no scanner this program loads\n";
    return kExitOk;
}

}  // namespace fw
