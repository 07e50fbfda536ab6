// send: the firmware to the scanner, with a look before writing, a check after it and a history line (all platforms).
#include <cstdio>
#include <ctime>
#include <istream>

#include "cli/cli_commands.h"
#include "cli/file_checks.h"
#include "cli/history.h"
#include "cli/image_report.h"
#include "cli/interrupt.h"
#include "cli/links.h"
#include "cli/sha256.h"
#include "cli/terminal_text.h"
#include "cli/unit_versions.h"
#include "core/app_state.h"
#include "core/interrupt.h"
#include "core/string_table.h"
#include "scsi/scsi_download.h"
#include "serial/serial_download.h"

namespace fw {
namespace {

constexpr int64_t kDefaultWaitAfterMs = 120 * 1000;

// One send from start to end: what it found and what became of it.
struct SendRun {
    AppState app;
    std::string sha256;
    nlohmann::json device = nullptr;  // null until the scanner was reached
    UnitVersions before, after;
    std::string result;
};

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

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

// The status line the dialog would show after Transfer File.
void ShowTransferResult(CliContext& context, bool done) {
    context.host.EndLine();
    const std::string status = LoadText(kStrTransFile) + LoadText(done ? kStrCompleted : kStrFailed);
    if (context.args.json) return;
    (done ? context.out : context.err) << status << '\n';
}

void ShowStoredSummary(CliContext& context, Links& links, bool serial, const FirmwareImage& image, uint32_t length) {
    if (!links.Simulated() || context.args.json) return;
    bool equal = false;
    context.out << StoredSummary(*links.Simulated(), serial, image.targetUnit, image, length, &equal) << '\n';
}

nlohmann::json Summary(CliContext& context, const SendRun& run) {
    const FirmwareImage& image = run.app.image;
    nlohmann::json file = ImageReportJson(context.args.files[0], image, run.sha256);
    file["sumByte"] = image.bytes.size() > image.sumAddress ? image.bytes[image.sumAddress] : 0;
    nlohmann::json summary = {{"file", file}, {"device", run.device}, {"dryRun", context.args.dryRun}};
    if (context.args.scsi) {
        summary["versionsBefore"] = VersionsJson(run.before);
        summary["writeTo"] = {{"bufferId", image.targetUnit}};
        if (image.kind == 6 || image.kind == 8) {
            const bool post = context.args.postImprinter == 1;
            summary["imprinter"] = {{"slot", post ? "post" : "pre"},
                                    {"why", post ? "--imprinter post" : "the default (--imprinter pre)"}};
        } else {
            summary["imprinter"] = nullptr;
        }
    } else {
        summary["versionsBefore"] = nullptr;
        summary["writeTo"] = {{"unit", image.targetUnit}};
        summary["imprinter"] = nullptr;
    }
    return summary;
}

std::string Field(const nlohmann::json& value) {
    return value.is_string() ? PrintableField(value.get<std::string>()) : "unknown";
}

void PrintSummary(CliContext& context, const nlohmann::json& summary, const UnitVersions& before) {
    if (context.args.json) {
        context.out << JsonLine({{"summary", summary}}) << '\n';
        context.out.flush();
        return;
    }
    const nlohmann::json& file = summary["file"];
    const nlohmann::json& device = summary["device"];
    std::string text = "About to send " + Printable(file["file"].get<std::string>()) + "\n";
    text += "  SHA-256      " + Field(file["sha256"]) + "\n";
    text += "  image        kind " + std::to_string(file["kind"].get<int>()) + ", unit " +
            std::to_string(file["targetUnit"].get<int>()) + ", " + Field(file["scannerName"]) + " " +
            Field(file["unitName"]) + ", version " + Field(file["fileVersion"]) + ", sum byte " +
            Hex(file["sumByte"].get<uint32_t>(), 2) + " at " + Hex(file["sumAddress"].get<uint32_t>(), 6) + "\n";
    if (device.contains("port")) {
        text += "  scanner      serial port " + Printable(device["port"].get<std::string>()) + "\n";
        text += "  writes to    unit " + std::to_string(summary["writeTo"]["unit"].get<int>()) + "\n";
    } else {
        text += "  scanner      SCSI " + device["address"].get<std::string>();
        if (device["node"].is_string()) text += " (" + device["node"].get<std::string>() + ")";
        text += ": " + Field(device["vendor"]) + " " + Field(device["product"]) + " " + Field(device["revision"]) + "\n";
        // In the order the scanner's layout gives them, as after the download.
        if (before.read)
            for (const auto& [label, value] : before.fields) text += "  now          " + label + ": " + PrintableField(value) + "\n";
        else
            text += "  now          the unit versions cannot be read\n";
        text += "  writes to    buffer ID " + std::to_string(summary["writeTo"]["bufferId"].get<int>()) + "\n";
        if (summary["imprinter"].is_object())
            text += "  imprinter    " + summary["imprinter"]["slot"].get<std::string>() + "-imprinter slot: " +
                    summary["imprinter"]["why"].get<std::string>() + "\n";
    }
    context.out << text;
    context.out.flush();
}

// The question on a terminal; true for a yes.
bool Confirmed(CliContext& context) {
    if (context.args.yes) return true;
    context.host.EndLine();
    context.err << "Write this firmware to the scanner? [y/N] ";
    context.err.flush();
    std::string answer;
    if (!context.platform.in || !std::getline(*context.platform.in, answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// The file as verify --strict sees it; 0 when it may go out.
int CheckFile(CliContext& context, SendRun& run) {
    const std::string& path = context.args.files[0];
    const FileFacts facts = ExamineFile(path, &run.app.image);
    if (!facts.read) {
        Complain(context, path + ": " + facts.readError);
        return kExitFileRefused;
    }
    run.sha256 = Sha256Hex(facts.text.data(), facts.text.size());
    if (facts.warnings.empty()) return kExitOk;
    if (!context.args.force) {
        const FileWarning& first = facts.warnings.front();
        Complain(context, WarningLine(path, first) + " (" + std::to_string(facts.warnings.size()) +
                              " warning(s) in all; verify shows them): not sent; --force sends it anyway");
        return kExitFileRefused;
    }
    for (const auto& warning : facts.warnings) context.host.Say(WarningLine(path, warning) + " (sent with --force)");
    return kExitOk;
}

// What a failed step of the download means, after its message.
int StepFailure(const ScsiLink& link, int code) { return link.timedOut ? kExitTimeout : code; }

// After the final request: wait until the scanner answers, read its versions
// again, show before -> after, and with --verify decide.
int CheckAfter(CliContext& context, ScsiLink& link, SendRun& run) {
    const int64_t limit = context.args.waitReadyMs.value_or(kDefaultWaitAfterMs);
    Note(context, "waiting for the scanner to answer again (up to " + std::to_string(limit / 1000) + " s)");
    const bool answered = WaitForAnswer(link, limit);
    if (answered) run.after = ReadVersionsNow(link);
    std::string verdict;
    bool verified = false;
    if (!answered)
        verdict = "the scanner did not answer within " + std::to_string(limit / 1000) + " s after the download";
    else if (!run.after.read)
        verdict = "the unit versions could not be read after the download";
    else if (!run.before.read)
        verdict = "the unit versions could not be read before the download, so there is nothing to compare";
    else if (!AnyVersionChanged(run.before, run.after))
        verdict = "no unit version changed: the scanner still reports what it reported before";
    else
        verified = true;
    if (!context.args.json) {
        if (run.after.read) {
            context.out << "Unit versions, before -> after:\n";
            for (const auto& line : VersionChangeLines(run.before, run.after)) context.out << "  " << line << '\n';
        }
        if (context.args.verify)
            context.out << (verified ? "verified: a unit version changed (the scanner answers and reports it)"
                                     : "NOT verified: " + verdict)
                        << '\n';
        else if (!verified)
            Note(context, "note: " + verdict);
    }
    return context.args.verify && !verified ? kExitNotVerified : kExitOk;
}

int SendScsi(CliContext& context, Links& links, SendRun& run) {
    run.app.options.useSerial = 0;
    run.app.options.postImprinter = context.args.postImprinter;
    ScsiLink link(links.Aspi(), context.host);
    links.Prepare(link);
    BusScan scan;
    int code = ScanBuses(context, link, Owner::MainDialog, scan);
    if (code == kExitOk) code = ChooseScanner(context, link, scan);
    if (code != kExitOk) {
        ReleaseAspi(link);
        ShowTransferResult(context, false);
        return code;
    }
    const std::string node = NodeOf(scan, link.target);
    run.device = {{"link", "scsi"},
                  {"address", AddressText(link.target)},
                  {"node", node.empty() ? nlohmann::json(nullptr) : nlohmann::json(node)},
                  {"vendor", link.identity.vendor},
                  {"product", link.identity.product},
                  {"revision", link.identity.revision}};

    if (!WaitUntilReady(link)) code = StepFailure(link, kExitNotReady);
    else if (!AcceptImage(link, run.app)) code = kExitWrongModel;
    if (code == kExitOk) {
        run.before = ReadVersionsNow(link);
        if (link.timedOut) code = kExitTimeout;
    }
    if (code == kExitOk) {
        if (!context.args.quiet || !context.args.yes || context.args.dryRun) PrintSummary(context, Summary(context, run), run.before);
        if (context.args.dryRun) {
            run.result = "dry run";
            ReleaseAspi(link);
            Note(context, "dry run: nothing was written");
            return kExitOk;
        }
        if (!Confirmed(context)) {
            ReleaseAspi(link);
            Complain(context, "cancelled: nothing was written");
            return kExitCancelled;
        }
        context.host.WatchCountdown(&run.app.countdown);
        context.host.StartProgress("Sending");
        if (!SendImage(link, run.app)) code = StepFailure(link, kExitTransferFailed);
        else if (!CommitImage(link, run.app)) code = StepFailure(link, kExitCommitFailed);
        context.host.WatchCountdown(nullptr);
    }
    ShowTransferResult(context, code == kExitOk);
    if (code == kExitOk) {
        ShowStoredSummary(context, links, false, run.app.image, run.app.image.sumAddress + 1);
        code = CheckAfter(context, link, run);
    }
    ReleaseAspi(link);
    return code;
}

int SendSerial(CliContext& context, Links& links, SendRun& run) {
    FirmwareImage& image = run.app.image;
    // The dialog offers the serial link only for some images; the same rule holds here.
    if (!OffersSerial(image.kind)) {
        Complain(context, "the serial link takes no image of kind " + std::to_string(image.kind) + "; send it with --scsi");
        return kExitWrongModel;
    }
    const std::string& port = *context.args.serialPort;
    run.app.options.useSerial = 1;
    run.app.options.comPort = port;
    SerialLink link;
    link.port = &links.Port();
    link.host = &context.host;
    run.device = {{"link", "serial"}, {"port", port}, {"vendor", nullptr}, {"product", nullptr}, {"revision", nullptr}};

    if (context.args.dryRun) {
        // Reach the scanner as the download would, then let go of the port.
        ResetLineSettings(link);
        int code = kExitOk;
        if (!OpenSerialPort(link, port.c_str())) code = kExitNoScanner;
        else if (!PollScanner(link)) code = kExitNotReady;
        CloseSerialPort(link);
        if (code != kExitOk) {
            run.device = nullptr;
            Complain(context, port + (code == kExitNoScanner ? ": the port cannot be opened" : ": no scanner answers"));
            return code;
        }
        PrintSummary(context, Summary(context, run), run.before);
        run.result = "dry run";
        Note(context, "dry run: nothing was written");
        return kExitOk;
    }
    if (!context.args.quiet || !context.args.yes) PrintSummary(context, Summary(context, run), run.before);
    if (!Confirmed(context)) {
        Complain(context, "cancelled: nothing was written");
        return kExitCancelled;
    }
    context.host.StartProgress("Sending");
    const bool done = SerialDownload(link, image, port.c_str()) == 1;
    ShowTransferResult(context, done);
    if (done) {
        ShowStoredSummary(context, links, true, image, kSerialDownloadSize);
        return kExitOk;
    }
    // Which step failed, by the serial download's own message.
    const std::string& said = context.host.LastWarning();
    if (said.find("Serial Open Error") != std::string::npos) {
        run.device = nullptr;  // the scanner was never reached
        if (context.platform.portOpenFailure && !context.args.simulate) {
            const std::string why = context.platform.portOpenFailure(port);
            if (!why.empty()) Complain(context, port + ": " + why);
        }
        return kExitNoScanner;
    }
    if (said.find("No Scanner !") != std::string::npos) return kExitNotReady;
    if (said.find("End code") != std::string::npos) return kExitCommitFailed;
    return kExitTransferFailed;
}

void WriteHistory(CliContext& context, const SendRun& run, int code) {
    if (context.args.noHistory || run.device.is_null()) return;
    const std::string path = context.args.historyFile.value_or(context.platform.historyPath);
    if (path.empty()) return;
    const FirmwareImage& image = run.app.image;
    const bool scsi = context.args.scsi;
    nlohmann::json entry = {
        {"time", UtcTimestamp(std::time(nullptr))},
        {"host", context.platform.hostName.empty() ? nlohmann::json(nullptr) : nlohmann::json(context.platform.hostName)},
        {"device", run.device},
        {"link", scsi ? "scsi" : "serial"},
        {"file", context.args.files[0]},
        {"sha256", run.sha256},
        {"kind", image.kind},
        {"unit", image.targetUnit},
        {"fileVersion", ImageTextJson(image.fileVersion)},
        {"sumByte", image.bytes.size() > image.sumAddress ? image.bytes[image.sumAddress] : 0},
        {"result", run.result.empty() ? ResultName(code) : run.result},
        {"exitCode", code},
        {"versionsBefore", VersionsJson(run.before)},
        {"versionsAfter", VersionsJson(run.after)},
    };
    std::string error;
    // The firmware has gone out (or not) whatever becomes of the history.
    if (!AppendHistory(path, entry, error)) context.host.Say("fwload-cli: warning: history not written: " + error);
}

}  // namespace

int RunSend(CliContext& context) {
    const CliArgs& args = context.args;
    // A script must say that it means to write.
    if (!args.yes && !args.dryRun && !(context.platform.in && context.platform.inputTerminal)) {
        Complain(context, "send writes firmware: give --yes (-y) when standard input is not a terminal, "
                          "or --dry-run to look without writing");
        return kExitUsage;
    }
    if (args.serialPort && !context.platform.comPortNames && !args.simulate) {
        const std::string& port = *args.serialPort;
        if (port.size() > 3 && (port.compare(0, 3, "COM") == 0 || port.compare(0, 3, "com") == 0) &&
            port.find('/') == std::string::npos) {
            Complain(context, port + ": COM port names are Windows names; give the port's device path here "
                                     "(/dev/ttyS0, /dev/ttyUSB0, ...)");
            return kExitUsage;
        }
    }
    SendRun run;
    if (!LoadImageFile(context, args.files[0], run.app.image)) return kExitFileRefused;
    if (const int code = CheckFile(context, run); code != kExitOk) return code;
    Links links;
    if (!links.Open(context)) return kExitNoScanner;

    int code = args.scsi ? SendScsi(context, links, run) : SendSerial(context, links, run);
    // The scanner's own message has been shown; name where it happened.
    if (code != kExitOk && code != kExitCancelled && !run.device.is_null()) {
        const std::string where = args.scsi ? "SCSI " + run.device["address"].get<std::string>() +
                                                  (run.device["node"].is_string()
                                                       ? " (" + run.device["node"].get<std::string>() + ")"
                                                       : std::string())
                                            : "serial port " + *args.serialPort;
        Complain(context, where + ": " + ResultName(code));
    }
    // A stop decides the program's exit status (FinishCli): the JSON result
    // and the history say the same, with what had happened by then.
    if (const int signal = InterruptSignal()) {
        run.result = std::string("stopped by ") + InterruptName(signal) + ": " +
                     (run.result.empty() ? ResultName(code) : run.result);
        code = InterruptExitStatus(signal);
    }
    if (args.json && !run.device.is_null()) {
        nlohmann::json result = {{"result", run.result.empty() ? ResultName(code) : run.result},
                                 {"code", code},
                                 {"versionsBefore", VersionsJson(run.before)},
                                 {"versionsAfter", VersionsJson(run.after)}};
        if (args.verify) result["verified"] = code == kExitOk;
        context.out << JsonLine({{"result", result}}) << '\n';
    }
    WriteHistory(context, run, code);
    return code;
}

}  // namespace fw
