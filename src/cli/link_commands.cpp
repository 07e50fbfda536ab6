// send, about and list: the commands that talk to a scanner, real or simulated (all platforms).
#include <cstring>
#include <memory>

#include "about/scanner_info.h"
#include "core/app_state.h"
#include "core/transfer_options.h"
#include "core/string_table.h"
#include "cli/cli_commands.h"
#include "cli/simulation.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scanner_messages.h"
#include "scsi/scsi_download.h"
#include "scsi/scsi_request.h"
#include "serial/serial_download.h"

namespace fw {
namespace {


// The scanner's two sides for one command: the simulated scanner's, or the
// machine's own manager and port. Whatever is made here lives as long as this.
class Links {
public:
    bool Open(CliContext& context) {
        context.host.RestWhilePumping(true);
        if (context.args.simulate) {
            std::string error;
            simulation_ = Simulation::Create(*context.args.simulate, context.args.record, error);
            if (!simulation_) {
                Complain(context, error);
                return false;
            }
            return true;
        }
        return true;
    }

    AspiLoader& Aspi(CliContext& context) {
        if (simulation_) return simulation_->Aspi();
        if (!aspi_) aspi_ = context.platform.makeAspiLoader();
        return *aspi_;
    }

    SerialPortDevice& Port(CliContext& context) {
        if (simulation_) return simulation_->Port();
        if (!port_) port_ = context.platform.makeSerialPort();
        return *port_;
    }

    Simulation* Simulated() { return simulation_.get(); }

private:
    std::unique_ptr<Simulation> simulation_;
    std::unique_ptr<AspiLoader> aspi_;
    std::unique_ptr<SerialPortDevice> port_;
};

// The status line the dialog would show after Transfer File.
void ShowTransferResult(CliContext& context, bool done) {
    context.host.EndLine();
    const std::string status = LoadText(kStrTransFile) + LoadText(done ? kStrCompleted : kStrFailed);
    (done ? context.out : context.err) << status << '\n';
}

void ShowStoredSummary(CliContext& context, Links& links, bool serial, const FirmwareImage& image,
                       uint32_t length) {
    if (!links.Simulated()) return;
    bool equal = false;
    context.out << StoredSummary(*links.Simulated(), serial, image.targetUnit, image, length, &equal)
                << '\n';
}

int SendScsi(CliContext& context, Links& links, AppState& app) {
    app.options.useSerial = 0;
    app.options.postImprinter = context.args.postImprinter;
    ScsiLink link(links.Aspi(context), context.host);
    context.host.WatchCountdown(&app.countdown);
    context.host.StartProgress("Sending");
    const bool done = DownloadScsi(link, app) == 1;
    context.host.WatchCountdown(nullptr);
    ReleaseAspi(link);
    ShowTransferResult(context, done);
    if (done) ShowStoredSummary(context, links, false, app.image, app.image.sumAddress + 1);
    return done ? kExitOk : kExitFailed;
}

int SendSerial(CliContext& context, Links& links, AppState& app) {
    // The dialog offers the serial link only for some images; the same rule holds here.
    if (!OffersSerial(app.image.kind)) {
        Complain(context, "the serial link takes no image of kind " + std::to_string(app.image.kind) +
                              "; send it with --scsi");
        return kExitFailed;
    }
    app.options.useSerial = 1;
    app.options.comPort = *context.args.serialPort;
    SerialLink link;
    link.port = &links.Port(context);
    link.host = &context.host;
    context.host.StartProgress("Sending");
    const bool done = SerialDownload(link, app.image, app.options.comPort.c_str()) == 1;
    ShowTransferResult(context, done);
    if (done) ShowStoredSummary(context, links, true, app.image, kSerialDownloadSize);
    return done ? kExitOk : kExitFailed;
}

void PrintRow(CliContext& context, const std::string& label, const std::string& value) {
    if (label.empty() && value.empty()) return;
    std::string padded = label;
    if (padded.size() < 32) padded.resize(32, ' ');
    context.out << padded << ' ' << value << '\n';
}

// INQUIRY text as it stands, blanks kept; bytes that would upset a terminal shown as '.'.
std::string Field(const uint8_t* bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) text += bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.';
    return text;
}

// Loads the manager as FindScanner does; false after the coded message.
bool LoadManager(ScsiLink& link) {
    AspiEntryPoints entry;
    const AspiLoader::LoadResult result = link.loader.Load(entry);
    uint8_t code = 0;
    if (result == AspiLoader::LoadResult::NoLibrary) {
        code = kNoLibrary;
    } else if (result == AspiLoader::LoadResult::NoAccess) {
        code = kNoAccessRights;
    } else {
        link.libraryLoaded = true;
        if (result == AspiLoader::LoadResult::NoSupportInfo || !entry.getSupportInfo)
            code = kNoSupportInfo;
        else if (result == AspiLoader::LoadResult::NoSendCommand || !entry.sendCommand)
            code = kNoSendCommand;
    }
    if (code != 0) {
        ReportScannerError(link.host, Owner::MainDialog, kOwnCodeKey, 0x00, code);
        return false;
    }
    link.entry = std::move(entry);
    link.entryPointsReady = true;
    return true;
}

}  // namespace

int RunSend(CliContext& context) {
    Links links;
    if (!links.Open(context)) return kExitFailed;
    AppState app;
    if (!LoadImageFile(context, context.args.files[0], app.image)) return kExitFailed;
    return context.args.scsi ? SendScsi(context, links, app) : SendSerial(context, links, app);
}

int RunAbout(CliContext& context) {
    Links links;
    if (!links.Open(context)) return kExitFailed;
    AppState app;
    if (!context.args.files.empty() && !LoadImageFile(context, context.args.files[0], app.image))
        return kExitFailed;
    app.options.useSerial = context.args.scsi ? 0 : 1;
    if (context.args.serialPort) app.options.comPort = *context.args.serialPort;

    ScsiLink scsi(links.Aspi(context), context.host);
    SerialLink serial;
    serial.port = &links.Port(context);
    serial.host = &context.host;
    const AboutTexts texts =
        GatherAboutTexts(app.image, app.options, scsi, serial, app.options.comPort.c_str());
    ReleaseAspi(scsi);
    context.host.EndLine();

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
    PrintRow(context, texts.hostLabel.value_or("Current SCSI Host ID :"), texts.hostId);
    PrintRow(context, texts.targetLabel.value_or("Current SCSI Target ID :"), texts.targetId);
    // The box always opens; a script wants to know whether a scanner answered.
    return texts.vendor == "No device !" ? kExitFailed : kExitOk;
}

int RunList(CliContext& context) {
    Links links;
    if (!links.Open(context)) return kExitFailed;
    ScsiLink link(links.Aspi(context), context.host);
    if (!LoadManager(link)) {
        ReleaseAspi(link);
        return kExitFailed;
    }
    const uint32_t support = link.entry.getSupportInfo();
    if (((support >> 8) & 0xFF) != 0x01) {
        ReportScannerError(context.host, Owner::MainDialog, kOwnCodeKey, 0x00, kAspiNotReady);
        ReleaseAspi(link);
        return kExitFailed;
    }
    const uint32_t adapters = support & 0xFF;
    int answered = 0;
    for (uint32_t adapter = 0; adapter < adapters; ++adapter) {
        link.target.adapter = static_cast<uint8_t>(adapter);
        for (uint8_t id = 0; id < 8; ++id) {
            const ScsiResult r = Inquiry(link, id);
            if (link.timedOut) {
                ReportScannerError(context.host, Owner::MainDialog, kOwnCodeKey, 0x00, kNoAnswerInTime);
                ReleaseAspi(link);
                return kExitFailed;
            }
            if (r == 0x0100 + SS_INVALID_HA || r == 0x0100 + SS_FAILED_INIT) break;
            if (r != 0) continue;
            ++answered;
            const uint8_t* reply = link.inquiryData;
            context.out << "adapter " << adapter << " target " << int{id} << ": type "
                        << (reply[0] & 0x1F) << " vendor \"" << Field(reply + 8, 8) << "\" product \""
                        << Field(reply + 16, 16) << "\" revision \"" << Field(reply + 32, 4) << "\"\n";
        }
    }
    if (answered == 0) context.out << "no device answered INQUIRY on " << adapters << " adapter(s)\n";
    // Which of them a download would use: the search the dialog runs, so the two agree.
    if (answered != 0 && FindScanner(link, Owner::MainDialog))
        context.out << "scanner: adapter " << int{link.target.adapter} << " target "
                    << int{link.target.target} << '\n';
    ReleaseAspi(link);
    return kExitOk;
}

}  // namespace fw
