// send: the firmware to the scanner, with a look before writing, a check after it and a history line (all platforms).
#include <cstdio>
#include <ctime>
#include <istream>
#include <mutex>

#include "about/scanner_info.h"
#include "cli/cli_commands.h"
#include "cli/file_checks.h"
#include "cli/history.h"
#include "cli/image_report.h"
#include "cli/interrupt.h"
#include "cli/links.h"
#include "cli/send_one.h"
#include "cli/send_report.h"
#include "cli/sha256.h"
#include "cli/terminal_text.h"
#include "core/app_state.h"
#include "core/interrupt.h"
#include "core/string_table.h"
#include "scsi/ready_test.h"
#include "scsi/scsi_download.h"
#include "serial/port_lock.h"
#include "serial/serial_download.h"

namespace fw {
namespace {

constexpr int64_t kDefaultWaitAfterMs = 120 * 1000;

// One send from start to end: the image it sends and the report of it.
struct SendRun {
    AppState app;
    SendReport report;
    // Set once the line of a stored firmware is in the history: the end of
    // the run then completes it instead of writing another.
    std::string storedLineId;
    const SendHooks* hooks = nullptr;
};

void WriteHistory(CliContext& context, SendRun& run);

std::string BusySeconds(int64_t busyMs) { return std::to_string(busyMs / 1000) + " s"; }

// Why the port could not be opened, as the platform tells it (empty: it cannot tell).
std::string PortOpenReason(CliContext& context, const std::string& port) {
    if (!context.platform.portOpenFailure || context.args.simulate) return {};
    return context.platform.portOpenFailure(port);
}

// Why a serial exchange ended when the scanner never stopped answering busy.
std::string BusyReason(const SerialLink& link) {
    return ": the scanner answered busy for " + BusySeconds(link.busyMs);
}

// The status line the dialog would show after Transfer File.
void ShowTransferResult(CliContext& context, bool done) {
    context.host.EndLine();
    const std::string status = LoadText(kStrTransFile) + LoadText(done ? kStrCompleted : kStrFailed);
    if (context.args.json) return;
    (done ? context.out : context.err) << status << '\n';
}

void ShowStoredSummary(CliContext& context, Links& links, bool serial, const FirmwareImage& image, uint32_t length,
                       ScsiTarget at = {}) {
    if (!links.Simulated() || context.args.json) return;
    bool equal = false;
    context.out << StoredSummary(*links.Simulated(), serial, image.targetUnit, image, length, &equal,
                                 SimRecord::FaceOf(at.adapter, at.target))
                << '\n';
}

void PrintSummary(CliContext& context, const SendRun& run) {
    if (context.args.json)
        context.out << JsonLine({{"summary", SummaryJson(run.report, run.app.image)}}) << '\n';
    else
        context.out << SummaryText(run.report, run.app.image);
    context.out.flush();
}

// Whether the device's own summary and question go out (a many-device run asks once for all).
bool OwnQuestion(const SendRun& run) { return !run.hooks || !run.hooks->ask; }

// The question on a terminal; true for a yes.
bool Confirmed(CliContext& context, const SendRun& run) {
    if (!OwnQuestion(run)) return run.hooks->ask(run.report, run.app.image);
    if (context.args.yes) return true;
    context.host.EndLine();
    context.err << "Write this firmware to the scanner? [y/N] ";
    context.err.flush();
    std::string answer;
    if (!context.platform.in || !std::getline(*context.platform.in, answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// Loads the file once and checks, as verify --strict does, and hashes the very
// bytes that were decoded; 0 when it may go out.
int LoadAndCheckFile(CliContext& context, SendRun& run) {
    const std::string& path = context.args.files[0];
    FileFacts facts;
    if (!LoadImageFile(context, path, run.app.image, &facts.text)) return kExitFileRefused;
    facts.read = true;
    ExamineText(path, &run.app.image, facts);
    run.report.file = path;
    run.report.sha256 = Sha256Hex(facts.text.data(), facts.text.size());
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

// After a download: the versions read again (report.after) shown before ->
// after, and with --verify the decision. `silence` says why the scanner was
// not asked, when it did not answer at all.
int Verdict(CliContext& context, SendReport& report, const std::string& silence) {
    std::string verdict;
    bool verified = false;
    if (!silence.empty())
        verdict = silence;
    else if (!report.after.Answered())
        verdict = "the unit versions could not be read after the download";
    else if (!report.before.Answered())
        verdict = "the unit versions could not be read before the download, so there is nothing to compare";
    else if (!AnyVersionChanged(report.before, report.after))
        verdict = "no unit version changed: the scanner still reports what it reported before";
    else
        verified = true;
    if (!context.args.json) {
        if (report.after.Answered()) {
            context.out << "Unit versions, before -> after:\n";
            for (const auto& line : VersionChangeLines(report.before, report.after)) context.out << "  " << line << '\n';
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

// After the final request: wait until the scanner answers, read its versions
// again, show before -> after, and with --verify decide.
int CheckAfter(CliContext& context, ScsiLink& link, SendRun& run) {
    const int64_t limit = context.args.waitReadyMs.value_or(kDefaultWaitAfterMs);
    Note(context, "waiting for the scanner to answer again (up to " + std::to_string(limit / 1000) + " s)");
    // One request a second until it answers, whatever it answered before.
    ReadyPolicy policy;
    policy.quickAttempts = 1;
    policy.stopOnTimeout = false;
    policy.patienceMs = limit;
    policy.patientOnlyWhileBecomingReady = false;
    policy.requestWithinPatience = true;
    if (!TestUntilReady(link, policy).ready)
        return Verdict(context, run.report,
                       "the scanner did not answer within " + std::to_string(limit / 1000) + " s after the download");
    run.report.after = ReadScsiUnitVersions(link);
    return Verdict(context, run.report, {});
}

int SendScsi(CliContext& context, Links& links, SendRun& run) {
    SendReport& report = run.report;
    run.app.options.useSerial = TransferLink::Scsi;
    run.app.options.postImprinter = context.args.postImprinter;
    ScsiLink link(links.Aspi(), context.host);
    links.Prepare(link);
    BusScan scan;
    SetInterruptStage("while talking to the scanner over SCSI: finding it (nothing was written)");
    // One run per scanner: held from before its first request to the end; a
    // scanner another run holds is asked nothing.
    DeviceLock held;
    int code = ScanBuses(context, link, Owner::MainDialog, scan);
    if (code == kExitOk) code = CheckCommitLimit(context, link);
    if (code == kExitOk) code = ClaimScanner(context, link, scan, held);
    if (code != kExitOk) {
        ReleaseAspi(link);
        if (code != kExitBusy && code != kExitUsage) ShowTransferResult(context, false);
        return code;
    }
    report.device = ScsiDevice(link.target, NodeOf(scan, link.target), link.identity);

    SetInterruptStage("while talking to the scanner over SCSI: waiting for it to become ready (nothing was written)");
    Outcome outcome = WaitUntilReady(link);
    if (outcome.Ok()) outcome = AcceptImage(link, run.app);
    if (outcome.Ok()) {
        if (IsImprinterImage(run.app.image.kind)) {
            const bool post = context.args.postImprinter == 1;
            report.imprinterSlot = post ? "post" : "pre";
            report.imprinterWhy = post ? "--imprinter post" : "the default (--imprinter pre)";
        }
        report.before = ReadScsiUnitVersions(link);
        // A manager that left a version read hanging is sent no firmware.
        if (link.timedOut) outcome = Failed(Step::Versions, Cause::TimedOut);
    }
    code = ExitCodeFor(outcome);
    if (code == kExitOk) {
        if (context.args.dryRun || (OwnQuestion(run) && (!context.args.quiet || !context.args.yes)))
            PrintSummary(context, run);
        SetInterruptStage("at the question (nothing was written)");
        if (context.args.dryRun) {
            report.result = "dry run";
            ReleaseAspi(link);
            Note(context, "dry run: nothing was written");
            return kExitOk;
        }
        if (!Confirmed(context, run)) {
            ReleaseAspi(link);
            Complain(context, "cancelled: nothing was written");
            return kExitCancelled;
        }
        context.host.WatchCountdown(&run.app.countdown);
        context.host.StartProgress("Sending");
        SetInterruptStage("while talking to the scanner over SCSI: sending the firmware (the scanner did not store it)");
        outcome = SendImage(link, run.app);
        if (outcome.Ok()) {
            SetInterruptStage("after the scanner had stored the firmware (the final request was waited for)");
            outcome = CommitImage(link, run.app);
        }
        context.host.WatchCountdown(nullptr);
        code = ExitCodeFor(outcome);
    }
    ShowTransferResult(context, code == kExitOk);
    if (code == kExitOk) {
        ShowStoredSummary(context, links, false, run.app.image, run.app.image.sumAddress + 1, link.target);
        // The firmware is stored: that is in the history before anything else may stop the run.
        report.result = ResultName(kExitOk);
        WriteHistory(context, run);
        report.result.clear();
        if (!InterruptRequested()) {
            SetInterruptStage("while talking to the scanner over SCSI: waiting for it to answer after the download (the firmware was stored)");
            code = CheckAfter(context, link, run);
        }
    }
    ReleaseAspi(link);
    return code;
}

int SendSerial(CliContext& context, Links& links, SendRun& run) {
    SendReport& report = run.report;
    FirmwareImage& image = run.app.image;
    // The dialog offers the serial link only for some images; the same rule holds here.
    if (!OffersSerial(image.kind)) {
        Complain(context, "the serial link takes no image of kind " + std::to_string(image.kind) + "; send it with --scsi");
        return kExitWrongModel;
    }
    const std::string& port = *context.args.serialPort;
    run.app.options.useSerial = TransferLink::Serial;
    run.app.options.comPort = port;
    DeviceLock held;
    std::string heldBy;
    const bool portFree = context.args.simulate ? LockSimulatedPort(*context.args.simulate, port, held, heldBy)
                                            : LockSerialPort(port, held, heldBy);
    if (!portFree) {
        Complain(context, port + ": the port is in use by " + heldBy + "; nothing was sent");
        return kExitBusy;
    }
    TellSessionLock(context, held);
    SerialLink link;
    link.port = &links.Port();
    link.host = &context.host;
    // One open for the whole run: the version read, the question, the download
    // and the check after, with DTR up and the port's lock kept throughout.
    struct PortHeld {
        SerialLink& link;
        ~PortHeld() { LetGoOfSerialPort(link); }
    } portHeld{link};
    if (!HoldSerialPort(link, port.c_str())) {
        // Taken since the look above: still nothing sent. Otherwise the steps below say why.
        if (!context.args.simulate && !LockSerialPort(port, held, heldBy)) {
            Complain(context, port + ": the port is in use by " + heldBy + "; nothing was sent");
            return kExitBusy;
        }
    }
    // A scanner that keeps answering busy is shown waiting, and named as the reason if it stays so.
    link.stillBusy = [&context](int64_t busyMs) {
        if (!context.args.quiet) context.host.Say("still waiting: the scanner has answered busy for " + BusySeconds(busyMs));
    };
    report.device = SerialDevice(port);

    // Reach the scanner as the download will and ask its versions, then let go of the port.
    SetInterruptStage("while talking to the scanner on " + port + " (port closed and restored; nothing was written)");
    report.before = ReadSerialUnitVersions(link, port.c_str());
    const Step reached = report.before.outcome.step;
    if (context.args.dryRun && (reached == Step::PortOpen || reached == Step::Poll)) {
        report.device.reset();
        std::string why = ": no scanner answers";
        if (reached == Step::PortOpen) {
            why = ": the port cannot be opened";
            const std::string reason = PortOpenReason(context, port);
            if (!reason.empty()) why += " (" + reason + ")";
        } else if (report.before.outcome.cause == Cause::Busy) {
            why = BusyReason(link);
        }
        Complain(context, port + why);
        return ExitCodeFor(report.before.outcome);
    }
    if (context.args.dryRun) {
        PrintSummary(context, run);
        report.result = "dry run";
        Note(context, "dry run: nothing was written");
        return kExitOk;
    }
    if (OwnQuestion(run) && (!context.args.quiet || !context.args.yes)) PrintSummary(context, run);
    SetInterruptStage("at the question (nothing was written)");
    if (!Confirmed(context, run)) {
        Complain(context, "cancelled: nothing was written");
        return kExitCancelled;
    }
    context.host.StartProgress("Sending");
    SetInterruptStage("while talking to the scanner on " + port + " (port closed and restored; the firmware was not stored)");
    const Outcome outcome = SendSerialImage(link, image, port.c_str());
    ShowTransferResult(context, outcome.Ok());
    if (outcome.Ok()) {
        ShowStoredSummary(context, links, true, image, kSerialDownloadSize);
        // The firmware is stored: that is in the history before anything else may stop the run.
        report.result = ResultName(kExitOk);
        WriteHistory(context, run);
        report.result.clear();
        if (InterruptRequested()) return kExitOk;
        SetInterruptStage("while talking to the scanner on " + port +
                          " after the download (port closed and restored; the firmware was stored)");
        // The scanner answers busy while it stores; the poll waits that out.
        report.after = ReadSerialUnitVersions(link, port.c_str());
        if (report.after.outcome.cause == Cause::Busy) Complain(context, port + BusyReason(link));
        return Verdict(context, report, {});
    }
    if (outcome.cause == Cause::Busy) Complain(context, port + BusyReason(link));
    if (outcome.step == Step::PortOpen) {
        report.device.reset();  // the scanner was never reached
        const std::string why = PortOpenReason(context, port);
        if (!why.empty()) Complain(context, port + ": " + why);
    }
    return ExitCodeFor(outcome);
}

// The send's line in the history; once a stored firmware's line is there,
// a line that completes it (the same "id") with how the run ended.
void WriteHistory(CliContext& context, SendRun& run) {
    if (context.args.noHistory || !run.report.device) return;
    const std::string path = context.args.historyFile.value_or(context.platform.historyPath);
    if (path.empty()) return;
    // The workers of a many-device run append one whole line at a time.
    static std::mutex writing;
    std::lock_guard lock(writing);
    nlohmann::ordered_json entry;
    if (run.storedLineId.empty()) {
        const std::time_t now = std::time(nullptr);
        entry = {
            {"time", UtcTimestamp(now)},
            {"host", context.platform.hostName.empty() ? nlohmann::ordered_json(nullptr)
                                                       : nlohmann::ordered_json(context.platform.hostName)},
        };
        entry.update(HistoryEntry(run.report, run.app.image));
        if (run.report.result == ResultName(kExitOk)) {
            run.storedLineId = HistoryRunId(now);
            entry["id"] = run.storedLineId;
            entry["stored"] = true;
        }
    } else {
        entry = HistoryCompletion(run.storedLineId, HistoryEntry(run.report, run.app.image));
    }
    // A worker of a stopped many-device run says where its device stood.
    if (!OwnQuestion(run) && InterruptRequested()) entry["stoppedAt"] = InterruptedAt();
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
    if (ManyDevices(args)) return RunSendMany(context);
    SendReport report;
    return SendToDevice(context, report);
}

int SendToDevice(CliContext& context, SendReport& result, const SendHooks& hooks) {
    const CliArgs& args = context.args;
    SendRun run;
    run.hooks = &hooks;
    run.report.dryRun = args.dryRun;
    SetInterruptStage("while reading the firmware file (nothing was written)");
    int code = LoadAndCheckFile(context, run);
    if (code != kExitOk) {
        result = run.report;
        return code;
    }
    Links links;
    if (hooks.simulation) {
        links.OpenShared(context, *hooks.simulation);
    } else if (const int opened = links.Open(context); opened != kExitOk) {
        result = run.report;
        return opened;
    }

    code = args.scsi ? SendScsi(context, links, run) : SendSerial(context, links, run);
    SendReport& report = run.report;
    if (report.result.empty()) report.result = ResultName(code);
    // The scanner's own message has been shown; name where it happened.
    if (code != kExitOk && code != kExitCancelled && report.device)
        Complain(context, DeviceText(*report.device) + ": " + ResultName(code));
    // A stop decides the program's exit status (FinishCli): the JSON result
    // and the history say the same, with what had happened by then.
    if (const int signal = InterruptSignal()) {
        report.result = std::string("stopped by ") + InterruptName(signal) + ": " + report.result;
        code = InterruptExitStatus(signal);
    }
    report.exitCode = code;
    if (args.verify) report.verified = code == kExitOk;
    if (args.json && report.device) context.out << JsonLine({{"result", ResultJson(report)}}) << '\n';
    WriteHistory(context, run);
    result = report;
    return code;
}

}  // namespace fw
