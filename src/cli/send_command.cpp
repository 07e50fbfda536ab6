// send: the firmware to the scanner, with a look before writing, a check after it and a history line (all platforms).
#include <cstdio>
#include <ctime>
#include <istream>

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
#include "cli/signature_gate.h"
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

// One device's send from start to end: everything it uses belongs to it.
struct SendRun {
    SendRun(CliContext& c, const SendHooks& h, HistoryWriter& w)
        : args(c.args),
          out(c.out),
          voice(c.voice),
          settings(c.settings),
          platform(c.platform),
          stage(c.stage),
          hooks(h),
          history(w) {}

    const CliArgs& args;  // this device's options
    std::ostream& out;
    Voice& voice;  // this device's messages and the failure it keeps
    Settings& settings;
    const CliPlatform& platform;
    StopStage& stage;  // where this device's send stands
    const SendHooks& hooks;
    HistoryWriter& history;
    RunPhase phase = RunPhase::ReadingFile;
    AppState app;
    SendReport report;
    // One run per scanner: held from its first request of its own to the end.
    DeviceLock lock;
    // Set once the line of a stored firmware is in the history: the end of
    // the run then completes it instead of writing another.
    std::string storedLineId;
};

void WriteHistory(SendRun& run);

// The run enters `phase`; `stage` is what a stop then says.
void Enter(SendRun& run, RunPhase phase, const std::string& stage) {
    run.phase = phase;
    run.stage.Set(stage);
}

// What the final request or the end frame decided, told even when a stop came
// while it was under way: the scanner stored the firmware, or it is not known to.
void Settle(SendRun& run, bool stored, const std::string& link) {
    run.phase = stored ? RunPhase::Stored : RunPhase::Committing;
    const std::string stage =
        stored ? "after the scanner had stored the firmware (" + link + ")"
               : "while the scanner was to store the firmware (" + link + ", and it failed: not stored)";
    run.stage.Settle(stage);
}

std::string BusySeconds(int64_t busyMs) { return std::to_string(busyMs / 1000) + " s"; }

// Why the port could not be opened, as the platform tells it (empty: it cannot tell).
std::string PortOpenReason(const CliPlatform& platform, bool simulated, const std::string& port) {
    if (!platform.portOpenFailure || simulated) return {};
    return platform.portOpenFailure(port);
}

// For a port that is not among the machine's: the ports it has. Empty when
// the port is one of them, or when the machine's ports are not known.
std::string OtherPorts(const CliPlatform& platform, bool simulated, const std::string& port) {
    if (!platform.serialPorts || simulated) return {};
    const std::vector<std::string> ports = platform.serialPorts();
    for (const std::string& known : ports)
        if (known == port) return {};
    if (ports.empty()) return "this machine has no serial port";
    std::string list;
    for (const std::string& known : ports) list += (list.empty() ? "" : ", ") + known;
    return "the serial ports this machine has: " + list;
}

// Why a serial exchange ended when the scanner never stopped answering busy.
std::string BusyReason(const SerialLink& link) {
    return ": the scanner answered busy for " + BusySeconds(link.busyMs);
}

void NoteDryRun(Voice& voice, bool verify) {
    Note(voice, verify ? "dry run: nothing was written, so nothing is verified in a dry run"
                       : "dry run: nothing was written");
}

// The status line the dialog would show after Transfer File.
void ShowTransferResult(SendRun& run, bool done) {
    run.voice.host.EndLine();
    const std::string status = LoadText(kStrTransFile) + LoadText(done ? kStrCompleted : kStrFailed);
    if (run.args.json) return;
    (done ? run.out : run.voice.err) << status << '\n';
}

// With the simulated scanner: what it stored, compared with the image; false
// when it differs (a firmware other than the image is no success).
bool StoredAsSent(SendRun& run, Links& links, bool serial, uint32_t length, ScsiTarget at) {
    const FirmwareImage& image = run.app.image;
    if (!links.Simulated()) return true;
    bool equal = false;
    const std::string summary = StoredSummary(*links.Simulated(), serial, image.targetUnit, image, length, &equal,
                                              SimRecord::FaceOf(at.adapter, at.target));
    if (!run.args.json) run.out << summary << '\n';
    if (!equal)
        Fail(run.voice, kExitTransferFailed,
             "the simulated scanner did not store the image that was sent");
    return equal;
}

void PrintSummary(const SendRun& run) {
    if (run.args.json)
        run.out << JsonLine({{"summary", SummaryJson(run.report, run.app.image)}}) << '\n';
    else
        run.out << SummaryText(run.report, run.app.image);
    run.out.flush();
}

// After the scanner's own message: which scanner the file is for and which one answered.
void TellWrongModel(Voice& voice, const FirmwareImage& image, const ScsiLink& link) {
    const std::string line = "the file is for " + PrintableField(Trimmed(ImageText(image.scannerName))) + " " +
                             PrintableField(Trimmed(ImageText(image.unitName))) + "; the scanner at " +
                             AddressText(link.target) + " is " + PrintableField(Trimmed(link.identity.product));
    NameCause(voice, line);
    Fail(voice, kExitWrongModel, line);
}

// Whether the device's own summary and question go out (a many-device run asks once for all).
bool OwnQuestion(const SendRun& run) { return run.hooks.kind == RunKind::Single; }

// The question on a terminal; true for a yes.
bool Confirmed(SendRun& run) {
    if (!OwnQuestion(run)) return run.hooks.ask(run.report, run.app.image);
    if (run.args.yes) return true;
    return AskYes(run.voice, run.platform.in, "Write this firmware to the scanner? [y/N] ");
}

// The unit already runs the image's version: written again only when the user
// says so (--reinstall, or a second yes); --yes alone refuses it. A
// several-device run asked its second question for all of them at once.
int GuardReinstall(SendRun& run) {
    const ReinstallCheck& check = run.report.reinstall;
    if (!check.same || run.args.reinstall) return kExitOk;
    const std::string runs = ReinstallText(check);
    if (run.args.yes)
        return Fail(run.voice, kExitReinstall,
                    runs +
                        ", the version of this file: a reinstall is not sent with --yes alone "
                        "(--reinstall sends it); nothing was written");
    if (!OwnQuestion(run)) return kExitOk;
    if (AskYes(run.voice, run.platform.in,
               "This is a reinstall: " + runs + ". Write the same version again? [y/N] "))
        return kExitOk;
    return Fail(run.voice, kExitCancelled, "cancelled: nothing was written (a reinstall)");
}

// The summary (unless a several-device run shows them all at once), then the
// question; kExitOk to write, else the code of a dry run's end or a no.
int LookAndAsk(SendRun& run) {
    const CliArgs& args = run.args;
    if (OwnQuestion(run) && (args.dryRun || !args.quiet || !args.yes)) PrintSummary(run);
    Enter(run, RunPhase::Asking, "at the question (nothing was written)");
    if (args.dryRun) {
        // The run's one look lists this device with the others; nothing is asked.
        if (!OwnQuestion(run)) run.hooks.ask(run.report, run.app.image);
        run.report.result = "dry run";
        NoteDryRun(run.voice, args.verify);
        return kExitOk;
    }
    if (!Confirmed(run)) {
        return Fail(run.voice, kExitCancelled, "cancelled: nothing was written");
    }
    return GuardReinstall(run);
}

// Loads the file once and checks, as verify --strict does, and hashes the very
// bytes that were decoded; 0 when it may go out.
int LoadAndCheckFile(SendRun& run) {
    const std::string& path = run.args.files[0];
    PreparedFile own;
    const PreparedFile* file = run.hooks.file;
    if (!file) {
        if (!PrepareFile(run.voice, run.settings, path, own)) return kExitFileRefused;
        file = &own;
    }
    run.app.image = file->image;
    run.report.file = path;
    run.report.sha256 = file->sha256;
    const FileFacts& facts = file->facts;
    if (const int refused = CheckFileSignature(run.voice, run.args, path, facts.text,
                                               run.report.signature.emplace()))
        return refused;
    if (facts.warnings.empty()) return kExitOk;
    if (!run.args.force) {
        const FileWarning& first = facts.warnings.front();
        return Fail(
            run.voice, kExitFileRefused,
            WarningLine(path, first) + " (" + std::to_string(facts.warnings.size()) +
                " warning(s) in all; verify shows them): not sent; --force sends it anyway");
    }
    for (const auto& warning : facts.warnings)
        run.voice.host.Say(WarningLine(path, warning) + " (sent with --force)");
    return kExitOk;
}

// After a download: the versions read again (report.after) shown before ->
// after, and with --verify the decision. `silence` says why the scanner was
// not asked, when it did not answer at all.
int Verdict(SendRun& run, const std::string& silence) {
    const SendReport& report = run.report;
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
    if (!run.args.json) {
        if (report.after.Answered()) {
            run.out << "Unit versions, before -> after:\n";
            for (const auto& line : VersionChangeLines(report.before, report.after))
                run.out << "  " << line << '\n';
        }
        if (run.args.verify)
            run.out
                << (verified
                        ? "verified: a unit version changed (the scanner answers and reports it)"
                        : "NOT verified: " + verdict)
                << '\n';
        else if (!verified)
            Note(run.voice, "note: " + verdict);
    }
    return run.args.verify && !verified ? kExitNotVerified : kExitOk;
}

// After the final request: wait until the scanner answers, read its versions
// again, show before -> after, and with --verify decide.
int CheckAfter(SendRun& run, ScsiLink& link) {
    const int64_t limit = run.args.waitReadyMs.value_or(kDefaultWaitAfterMs);
    Note(run.voice,
         "waiting for the scanner to answer again (up to " + std::to_string(limit / 1000) + " s)");
    // One request a second until it answers, whatever it answered before.
    ReadyPolicy policy;
    policy.quickAttempts = 1;
    policy.stopOnTimeout = false;
    policy.patienceMs = limit;
    policy.patientOnlyWhileBecomingReady = false;
    policy.requestWithinPatience = true;
    if (!TestUntilReady(link, policy).ready)
        return Verdict(run, "the scanner did not answer within " + std::to_string(limit / 1000) +
                                " s after the download");
    run.report.after = ReadScsiUnitVersions(link);
    return Verdict(run, {});
}

// The firmware is stored: that is in the history before anything else may
// stop the run, and with the simulated scanner what it stored is compared.
int RecordStored(SendRun& run, Links& links, bool serial, uint32_t length, ScsiTarget at = {}) {
    WriteHistory(run);
    return StoredAsSent(run, links, serial, length, at) ? kExitOk : kExitTransferFailed;
}

int SendScsi(SendRun& run, Links& links) {
    SendReport& report = run.report;
    run.app.options.useSerial = TransferLink::Scsi;
    run.app.options.postImprinter = run.args.postImprinter;
    ScsiLink link(links.Aspi(), run.voice.host);
    links.Prepare(link);
    // A retry is told as one, and its bar starts again.
    link.passAgain = [&run](int pass, int passes) {
        if (!run.args.quiet)
            run.voice.host.Say("pass " + std::to_string(pass) + " of " + std::to_string(passes) +
                               ": a block was not taken; the image goes out again from its start");
        run.voice.host.StartProgress("Sending");
    };
    BusScan scan;
    Enter(run, RunPhase::Reaching, "while talking to the scanner over SCSI: finding it (nothing was written)");
    // One run per scanner: held from before its first request to the end; a
    // scanner another run holds is asked nothing.
    int code = ScanBuses(run.voice, run.platform, run.args.simulate, link, Owner::MainDialog, scan);
    if (code == kExitOk) code = CheckCommitLimit(run.voice, link);
    if (code == kExitOk)
        code = ClaimScanner(run.voice, run.args.device, run.args.simulate, link, scan, run.lock);
    if (code != kExitOk) {
        ReleaseAspi(link);
        if (code != kExitBusy && code != kExitUsage) ShowTransferResult(run, false);
        return code;
    }
    report.device = ScsiDevice(link.target, NodeOf(scan, link.target), link.identity);

    Enter(run, RunPhase::Reaching,
          "while talking to the scanner over SCSI: waiting for it to become ready (nothing was written)");
    Outcome outcome = WaitUntilReady(link);
    bool wrongModel = false;
    if (outcome.Ok()) {
        outcome = AcceptImage(link, run.app);
        wrongModel = outcome.cause == Cause::WrongImage;
        if (wrongModel) TellWrongModel(run.voice, run.app.image, link);
    }
    // A dry run shows what it found also when the file does not suit the scanner.
    if (outcome.Ok() || (wrongModel && run.args.dryRun)) {
        if (IsImprinterImage(run.app.image.kind)) {
            const bool post = run.args.postImprinter == 1;
            report.imprinterSlot = post ? "post" : "pre";
            report.imprinterWhy = post ? "--imprinter post" : "the default (--imprinter pre)";
        }
        report.before = ReadScsiUnitVersions(link);
        report.reinstall = CheckReinstall(report.before, run.app.image);
        // A manager that left a version read hanging is sent no firmware.
        if (report.before.timedOut && !wrongModel) outcome = Failed(Step::Versions, Cause::TimedOut);
    }
    code = ExitCodeFor(outcome);
    report.failure = outcome;
    if (wrongModel && run.args.dryRun && OwnQuestion(run)) PrintSummary(run);
    if (code == kExitOk) code = LookAndAsk(run);
    if (code != kExitOk || run.args.dryRun) {
        ReleaseAspi(link);
        if (run.phase < RunPhase::Asking) ShowTransferResult(run, false);
        return code;
    }
    run.voice.host.WatchCountdown(&run.app.countdown);
    run.voice.host.StartProgress("Sending");
    Enter(run, RunPhase::Sending,
          "while talking to the scanner over SCSI: sending the firmware (the scanner did not store it)");
    outcome = SendImage(link, run.app);
    if (outcome.Ok()) {
        Enter(run, RunPhase::Committing,
              "while the scanner stored the firmware (the final request was waited for)");
        outcome = CommitImage(link, run.app);
        Settle(run, outcome.Ok(), "the final request was waited for");
    }
    run.voice.host.WatchCountdown(nullptr);
    code = ExitCodeFor(outcome);
    report.failure = outcome;
    ShowTransferResult(run, code == kExitOk);
    if (code == kExitOk) code = RecordStored(run, links, false, run.app.image.sumAddress + 1, link.target);
    if (code == kExitOk && !InterruptRequested()) {
        Enter(run, RunPhase::CheckingAfter,
              "while talking to the scanner over SCSI: waiting for it to answer after the download "
              "(the firmware was stored)");
        code = CheckAfter(run, link);
    }
    ReleaseAspi(link);
    return code;
}

int SendSerial(SendRun& run, Links& links) {
    SendReport& report = run.report;
    FirmwareImage& image = run.app.image;
    // The dialog offers the serial link only for some images; the same rule holds here.
    if (!OffersSerial(image.kind)) {
        return Fail(run.voice, kExitWrongModel,
                    "the serial link takes no image of kind " + std::to_string(image.kind) +
                        "; send it with --scsi");
    }
    const std::string& port = *run.args.serialPort;
    run.app.options.useSerial = TransferLink::Serial;
    run.app.options.comPort = port;
    std::string heldBy;
    const bool portFree = run.args.simulate
                              ? LockSimulatedPort(*run.args.simulate, port, run.lock, heldBy)
                              : LockSerialPort(port, run.lock, heldBy);
    // A port another run or program holds: said, and nothing sent to it.
    const auto refuseHeld = [&] {
        return Fail(run.voice, kExitBusy,
                    port + ": the port is in use by " + heldBy + "; nothing was sent");
    };
    if (!portFree) return refuseHeld();
    TellSessionLock(run.voice, run.lock);
    SerialLink link;
    link.port = &links.Port();
    link.host = &run.voice.host;
    // One open for the whole run: the version read, the question, the download
    // and the check after, with DTR up and the port's lock kept throughout.
    struct PortHeld {
        SerialLink& link;
        ~PortHeld() { LetGoOfSerialPort(link); }
    } portHeld{link};
    if (!HoldSerialPort(link, port.c_str())) {
        // Taken since the look above: still nothing sent. Otherwise the steps below say why.
        if (!run.args.simulate && !LockSerialPort(port, run.lock, heldBy)) return refuseHeld();
    }
    // A scanner that keeps answering busy is shown waiting, and named as the reason if it stays so.
    link.stillBusy = [&run](int64_t busyMs) {
        if (!run.args.quiet)
            run.voice.host.Say("still waiting: the scanner has answered busy for " +
                               BusySeconds(busyMs));
    };
    report.device = SerialDevice(port);

    // Reach the scanner as the download will and ask its versions, then let go of the port.
    Enter(run, RunPhase::Reaching,
          "while talking to the scanner on " + port + " (port closed and restored; nothing was written)");
    report.before = ReadSerialUnitVersions(link, port.c_str());
    report.reinstall = CheckReinstall(report.before, image);
    const Step reached = report.before.outcome.step;
    // A port that cannot be opened is refused before the summary, dry run or not.
    if (reached == Step::PortOpen || (run.args.dryRun && reached == Step::Poll)) {
        report.device.reset();
        std::string why = ": no scanner answers";
        if (reached == Step::PortOpen) {
            // Transfer File's own message, then the system's reason and the ports there are.
            TellSerialOpenFailed(run.voice.host);
            const std::string reason =
                PortOpenReason(run.platform, run.args.simulate.has_value(), port);
            why = ": " + (reason.empty() ? std::string("the port cannot be opened") : reason);
            const std::string others =
                OtherPorts(run.platform, run.args.simulate.has_value(), port);
            if (!others.empty()) NameCause(run.voice, others);
            why += others.empty() ? "" : "; " + others;
        } else if (report.before.outcome.cause == Cause::Busy) {
            why = BusyReason(link);
        }
        return Fail(run.voice, ExitCodeFor(report.before.outcome), port + why);
    }
    if (const int code = LookAndAsk(run); code != kExitOk || run.args.dryRun) return code;
    run.voice.host.StartProgress("Sending");
    Enter(run, RunPhase::Sending,
          "while talking to the scanner on " + port + " (port closed and restored; the firmware was not stored)");
    const Outcome outcome = SendSerialImage(link, image, port.c_str());
    // A stop cut short the poll after an acknowledged end frame: the scanner
    // took the whole firmware and stores it.
    const bool stored =
        outcome.Ok() || (outcome.step == Step::EndFrame && link.acknowledged && InterruptRequested());
    if (stored) Settle(run, true, "the end frame was acknowledged; port closed and restored");
    ShowTransferResult(run, outcome.Ok());
    if (stored) {
        const int code = RecordStored(run, links, true, kSerialDownloadSize);
        if (code != kExitOk || InterruptRequested()) return code;
        Enter(run, RunPhase::CheckingAfter,
              "while talking to the scanner on " + port +
                  " after the download (port closed and restored; the firmware was stored)");
        // The scanner answers busy while it stores; the poll waits that out.
        report.after = ReadSerialUnitVersions(link, port.c_str());
        if (report.after.outcome.cause == Cause::Busy) Complain(run.voice, port + BusyReason(link));
        return Verdict(run, {});
    }
    const int code = ExitCodeFor(outcome);
    if (outcome.cause == Cause::Busy) Fail(run.voice, code, port + BusyReason(link));
    if (outcome.step == Step::PortOpen) {
        report.device.reset();  // the scanner was never reached
        const std::string why = PortOpenReason(run.platform, run.args.simulate.has_value(), port);
        if (!why.empty()) Fail(run.voice, code, port + ": " + why);
    }
    return code;
}

// The send's line in the history; once a stored firmware's line is there,
// a line that completes it (the same "id") with how the run ended.
void WriteHistory(SendRun& run) {
    const std::string path = SendHistoryFile(run.args, run.platform);
    if (!run.report.device || path.empty()) return;
    nlohmann::ordered_json entry;
    if (run.storedLineId.empty()) {
        const std::time_t now = std::time(nullptr);
        entry = {
            {"time", UtcTimestamp(now)},
            {"host", run.platform.hostName.empty() ? nlohmann::ordered_json(nullptr)
                                                   : nlohmann::ordered_json(run.platform.hostName)},
        };
        SendReport report = run.report;
        if (FirmwareStored(run.phase) && report.result.empty()) report.result = ResultName(kExitOk);
        entry.update(HistoryEntry(report, run.app.image));
        if (FirmwareStored(run.phase)) {
            run.storedLineId = HistoryRunId(now);
            entry["id"] = run.storedLineId;
            entry["stored"] = true;
        }
    } else {
        entry = HistoryCompletion(run.storedLineId, HistoryEntry(run.report, run.app.image));
    }
    // A worker of a stopped many-device run says where its device stood.
    if (run.hooks.kind == RunKind::OneOfMany && InterruptRequested())
        entry["stoppedAt"] = run.stage.Where();
    std::string error;
    // The firmware has gone out (or not) whatever becomes of the history.
    if (!run.history.Append(path, entry, error))
        run.voice.host.Say("fwload-cli: warning: history not written: " + error);
}

}  // namespace

bool PrepareFile(Voice& voice, Settings& settings, const std::string& path, PreparedFile& file) {
    if (!LoadImageFile(voice, settings, path, file.image, &file.facts.text)) return false;
    file.facts.read = true;
    ExamineText(path, &file.image, file.facts);
    file.sha256 = Sha256Hex(file.facts.text.data(), file.facts.text.size());
    return true;
}

bool AskYes(Voice& voice, std::istream* in, const std::string& question) {
    voice.host.EndLine();
    voice.err << question;
    voice.err.flush();
    std::string answer;
    if (!in || !std::getline(*in, answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

bool HistoryWriter::Append(const std::string& path, const nlohmann::ordered_json& entry, std::string& error) {
    std::lock_guard lock(mutex_);
    return AppendHistory(path, entry, error);
}

int RunSend(CliContext& context) {
    const CliArgs& args = context.args;
    // A script must say that it means to write.
    if (!args.yes && !args.dryRun && !(context.platform.in && context.platform.inputTerminal)) {
        return Fail(context.voice, kExitUsage,
                    "send writes firmware: give --yes (-y) when standard input is not a terminal, "
                    "or --dry-run to look without writing");
    }
    if (args.serialPort && !context.platform.comPortNames && !args.simulate) {
        const std::string& port = *args.serialPort;
        if (port.size() > 3 && (port.compare(0, 3, "COM") == 0 || port.compare(0, 3, "com") == 0) &&
            port.find('/') == std::string::npos) {
            return Fail(context.voice, kExitUsage,
                        port +
                            ": COM port names are Windows names; give the port's device path here "
                            "(/dev/ttyS0, /dev/ttyUSB0, ...)");
        }
    }
    if (ManyDevices(args)) return RunSendMany(context);
    SendReport report;
    return SendToDevice(context, report);
}

int SendToDevice(CliContext& context, SendReport& result, const SendHooks& hooks) {
    const CliArgs& args = context.args;
    HistoryWriter ownHistory;
    SendRun run(context, hooks, hooks.history ? *hooks.history : ownHistory);
    run.report.dryRun = args.dryRun;
    run.report.simulated = args.simulate.has_value();
    Enter(run, RunPhase::ReadingFile, "while reading the firmware file (nothing was written)");
    int code = LoadAndCheckFile(run);
    if (code != kExitOk) {
        result = run.report;
        return code;
    }
    Links links(run.voice, args, run.platform);
    if (hooks.simulation) {
        links.OpenShared(*hooks.simulation);
    } else if (const int opened = links.Open(); opened != kExitOk) {
        result = run.report;
        return opened;
    }

    code = args.scsi ? SendScsi(run, links) : SendSerial(run, links);
    SendReport& report = run.report;
    if (report.result.empty()) report.result = ResultName(code);
    // The scanner's own message has been shown; name where it happened (one of
    // several devices: its lines start with its name already).
    if (code != kExitOk && code != kExitCancelled && report.device)
        Fail(run.voice, code,
             (hooks.kind == RunKind::OneOfMany ? "" : DeviceText(*report.device) + ": ") +
                 ResultName(code));
    // A stop decides the program's exit status (FinishCli): the JSON result
    // and the history say the same, with what had happened by then.
    if (const int signal = InterruptSignal()) {
        report.result = std::string("stopped by ") + InterruptName(signal) + ": " + report.result;
        code = InterruptExitStatus(signal);
    }
    report.exitCode = code;
    if (args.verify && !args.dryRun) report.verified = code == kExitOk;
    if (args.json && report.device) run.out << JsonLine({{"result", ResultJson(report)}}) << '\n';
    WriteHistory(run);
    result = report;
    return code;
}

}  // namespace fw
