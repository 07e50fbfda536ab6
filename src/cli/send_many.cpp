// send to several devices at once: one worker per device with its own link, one look and one question for all, a table at the end (all platforms).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "cli/device_names.h"
#include "cli/facts_json.h"
#include "cli/image_report.h"
#include "cli/interrupt.h"
#include "cli/links.h"
#include "cli/live_lines.h"
#include "cli/plan_file.h"
#include "cli/send_one.h"
#include "cli/terminal_text.h"
#include "core/interrupt.h"
#include "core/string_table.h"
#include "scsi/scanner_discovery.h"

namespace fw {
namespace {

// The most devices sent to at once: a larger run goes in waves of this many,
// each with its own look and question, in bounded threads and memory.
constexpr size_t kDevicesAtOnce = 32;

struct DeviceJob {
    std::string device;  // as named: "0:1", "/dev/sg2", "/dev/ttyUSB0"
    CliArgs args;        // the command line's, for this device alone
};

struct DeviceEnd {
    int code = kExitFailed;
    SendReport report;
    double seconds = 0;
};

// The several-device send: the command's options, streams and platform, and
// each device's job, hooks and end (by the same number).
struct ManyRun {
    const CliArgs& args;
    std::ostream& out;
    Voice& voice;  // the command's own messages and failure
    const CliPlatform& platform;
    std::vector<DeviceJob> jobs;
    std::vector<SendHooks> hooks;
    std::vector<DeviceEnd> ends;
};

// The one question: every worker stops at it with its look until the run's own
// thread has heard from all of them (a look, or an end before it) and asked.
class QuestionGate {
public:
    explicit QuestionGate(size_t devices) : looks_(devices, nullptr), images_(devices, nullptr), state_(devices) {}

    // A worker at the question; returns the answer.
    bool Ask(size_t device, const SendReport& report, const FirmwareImage& image) {
        std::unique_lock lock(mutex_);
        looks_[device] = &report;
        images_[device] = &image;
        state_[device] = State::Asking;
        changed_.notify_all();
        changed_.wait(lock, [this] { return decided_; });
        return answers_[device];
    }
    // A worker that has ended (whether it asked or not).
    void Left(size_t device) {
        std::lock_guard lock(mutex_);
        if (state_[device] == State::Working) state_[device] = State::Ended;
        changed_.notify_all();
    }
    // Waits until every worker has asked or ended; the workers that asked.
    std::vector<size_t> WaitForAll() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] {
            return std::none_of(state_.begin(), state_.end(), [](State s) { return s == State::Working; });
        });
        std::vector<size_t> asking;
        for (size_t i = 0; i < state_.size(); ++i)
            if (state_[i] == State::Asking) asking.push_back(i);
        return asking;
    }
    const SendReport& Look(size_t device) const { return *looks_[device]; }
    const FirmwareImage& Image(size_t device) const { return *images_[device]; }
    // Each worker's answer, by its number.
    void Decide(std::vector<bool> answers) {
        std::lock_guard lock(mutex_);
        answers_ = std::move(answers);
        decided_ = true;
        changed_.notify_all();
    }

private:
    enum class State { Working, Asking, Ended };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<const SendReport*> looks_;
    std::vector<const FirmwareImage*> images_;
    std::vector<State> state_;
    bool decided_ = false;
    std::vector<bool> answers_;
};

CliArgs ForOneDevice(const CliArgs& args, const std::string* scsiDevice, const std::string* port) {
    CliArgs one = args;
    one.all = false;
    one.devices.clear();
    one.serialPorts.clear();
    one.device.reset();
    one.serialPort.reset();
    if (scsiDevice) {
        one.device = *scsiDevice;
        one.devices = {*scsiDevice};
    }
    if (port) {
        one.serialPort = *port;
        one.serialPorts = {*port};
    }
    return one;
}

// Every accepted scanner that list marks, as ADAPTER:TARGET; 0 or the failure's code.
int AcceptedScanners(ManyRun& run, Simulation* simulation, std::vector<std::string>& found) {
    Links links(run.voice, run.args, run.platform);
    if (simulation)
        links.OpenShared(*simulation);
    else if (const int code = links.Open(); code != kExitOk)
        return code;
    BusScan scan;
    if (const int code = links.ScanDevices(scan); code != kExitOk) return code;
    // One another run holds was asked nothing; its own run reports it in use.
    for (const ScsiDeviceInfo& device : scan.devices)
        if (device.heldBy.empty() ? device.acceptedScanner : MayBeScanner(device))
            found.push_back(AddressText(device.at));
    if (found.empty()) {
        // The dialog's own words for an empty search.
        run.voice.host.ShowWarning(kNoTargetDevice, kScannerErrorCaption, Owner::MainDialog, false);
        return kExitNoScanner;
    }
    return kExitOk;
}

// The devices of the run into run.jobs; 0 or the code of what is wrong with them (told).
int ListJobs(ManyRun& run, Simulation* simulation) {
    const CliArgs& args = run.args;
    std::vector<DeviceJob>& jobs = run.jobs;
    if (args.plan) {
        std::vector<PlanEntry> entries;
        std::string error;
        if (const int code = ReadPlanFile(*args.plan, args, entries, error); code != kExitOk) {
            return Fail(run.voice, code, error + "; nothing was sent");
        }
        for (PlanEntry& entry : entries) jobs.push_back({entry.device, std::move(entry.args)});
        return kExitOk;
    }
    std::vector<std::string> devices = args.devices;
    if (args.all) {
        if (const int code = AcceptedScanners(run, simulation, devices); code != kExitOk)
            return code;
    }
    for (const std::string& device : devices) jobs.push_back({device, ForOneDevice(args, &device, nullptr)});
    for (const std::string& port : args.serialPorts) jobs.push_back({port, ForOneDevice(args, nullptr, &port)});
    for (size_t i = 0; i < jobs.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (DeviceKey(jobs[i].device) == DeviceKey(jobs[j].device)) {
                return Fail(run.voice, kExitUsage,
                            jobs[i].device + " is named twice; nothing was sent");
            }
    return kExitOk;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// "Main: 1.00 -> 1.23" for each unit that changed, else what was read.
std::string VersionsText(const SendReport& report) {
    if (!report.after.Answered()) return report.before.Answered() ? "not read after" : "-";
    std::string text;
    for (const VersionChange& change : VersionChanges(report.before, report.after))
        if (change.changed) text += (text.empty() ? "" : "; ") + VersionChangeText(change);
    return text.empty() ? "unchanged" : text;
}

void PrintTable(const ManyRun& run) {
    const std::vector<DeviceJob>& jobs = run.jobs;
    const std::vector<DeviceEnd>& ends = run.ends;
    if (run.args.json) {
        nlohmann::ordered_json results = nlohmann::ordered_json::array();
        for (size_t i = 0; i < jobs.size(); ++i) {
            const SendReport& report = ends[i].report;
            results.push_back({{"deviceName", jobs[i].device},
                               {"device", report.device ? DeviceJson(*report.device) : nlohmann::ordered_json()},
                               {"result", report.result.empty() ? ResultName(ends[i].code) : report.result},
                               {"code", ends[i].code},
                               {"versionsBefore", VersionsJson(report.before)},
                               {"versionsAfter", VersionsJson(report.after)},
                               {"seconds", static_cast<double>(static_cast<int64_t>(ends[i].seconds * 10)) / 10}});
        }
        run.out << JsonLine({{"results", results}}) << '\n';
        return;
    }
    std::vector<std::vector<std::string>> rows = {{"DEVICE", "FILE", "RESULT", "CODE", "BEFORE -> AFTER", "TIME"}};
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string& file = jobs[i].args.files.empty() ? std::string() : jobs[i].args.files[0];
        const std::string& result = ends[i].report.result;
        rows.push_back({jobs[i].device, file.substr(file.find_last_of("/\\") == std::string::npos ? 0 : file.find_last_of("/\\") + 1),
                        result.empty() ? ResultName(ends[i].code) : result, std::to_string(ends[i].code),
                        VersionsText(ends[i].report), Seconds(ends[i].seconds)});
    }
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c)
            line += c + 1 == row.size() ? row[c] : row[c] + std::string(widths[c] - row[c].size() + 2, ' ');
        run.out << Printable(line) << '\n';
    }
}

// The run's code: 0 when every device completed; one device's own code; the
// code all of them share; else "some devices failed".
int RunCode(const std::vector<DeviceEnd>& ends) {
    if (ends.size() == 1) return ends[0].code;
    const bool same = std::all_of(ends.begin(), ends.end(), [&](const DeviceEnd& e) { return e.code == ends[0].code; });
    if (same && (ends[0].code == kExitOk || ends[0].code == kExitCancelled)) return ends[0].code;
    return kExitSomeFailed;
}

// Device `i` of the run, on live line `line`, with a context of its own.
void RunWorker(ManyRun& run, size_t i, LiveLines& live, size_t line) {
    const DeviceJob& job = run.jobs[i];
    const SendHooks& hooks = run.hooks[i];
    DeviceEnd& end = run.ends[i];
    ConsoleHost host(live.Err(line), live.Terminal());
    host.UseJsonEvents(run.args.json);
    host.BeQuiet(run.args.quiet);
    MemorySettings settings;
    StopStage stage;
    Voice voice{host, live.Err(line), job.args.quiet};
    CliContext worker{job.args, live.Out(line), settings, run.platform, stage, voice};
    // The device's own time: what it waited at the one question (for the
    // others' looks, and on a terminal for the answer) is left out.
    std::chrono::steady_clock::duration asking{};
    SendHooks timed = hooks;
    timed.ask = [&](const SendReport& report, const FirmwareImage& image) {
        const auto asked = std::chrono::steady_clock::now();
        const bool yes = hooks.ask(report, image);
        asking = std::chrono::steady_clock::now() - asked;
        return yes;
    };
    const auto start = std::chrono::steady_clock::now();
    end.code = SendToDevice(worker, end.report, timed);
    host.EndLine();
    end.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start - asking).count();
    if (InterruptRequested()) Complain(voice, "stopped " + stage.Where());
    std::string result = end.report.result.empty() ? ResultName(end.code) : end.report.result;
    if (end.code != kExitOk) result += " (" + std::to_string(end.code) + ")";
    live.Finish(line, result + ", " + Seconds(end.seconds));
}

// Each distinct firmware file of the run, read and checked once for all the
// devices it goes to; a file that cannot be read is left to each device's own
// send, which tells why.
std::map<std::string, std::unique_ptr<PreparedFile>> PrepareFiles(
    const std::vector<DeviceJob>& jobs) {
    std::map<std::string, std::unique_ptr<PreparedFile>> files;
    std::ostringstream quiet;
    ConsoleHost host(quiet, false);
    host.BeQuiet(true);
    MemorySettings settings;
    for (const DeviceJob& job : jobs) {
        if (job.args.files.empty() || files.count(job.args.files[0])) continue;
        Voice reading{host, quiet, job.args.quiet};
        auto file = std::make_unique<PreparedFile>();
        if (!PrepareFile(reading, settings, job.args.files[0], *file)) file.reset();
        files[job.args.files[0]] = std::move(file);
    }
    return files;
}

// The one look at every device that asked: each file once (with the unit it
// goes to), then every device it goes to.
std::string ManySummaryText(const QuestionGate& gate, const std::vector<size_t>& asking) {
    std::vector<bool> told(asking.size(), false);
    std::string text;
    for (size_t i = 0; i < asking.size(); ++i) {
        if (told[i]) continue;
        const SendReport& report = gate.Look(asking[i]);
        const FirmwareImage& image = gate.Image(asking[i]);
        std::vector<size_t> same;
        for (size_t j = i; j < asking.size(); ++j) {
            const SendReport& other = gate.Look(asking[j]);
            if (!told[j] && other.file == report.file &&
                gate.Image(asking[j]).targetUnit == image.targetUnit) {
                told[j] = true;
                same.push_back(asking[j]);
            }
        }
        text += SummaryFileText(report, image, same.size());
        for (size_t n : same) text += SummaryDeviceText(gate.Look(n), gate.Image(n));
    }
    return text;
}

// After a yes on a terminal: the devices whose unit already runs their file's
// version (and whose line gives no --reinstall) are written only after a second
// yes that names them; a no leaves them out and the others go on.
void AskAgainForReinstalls(ManyRun& run, size_t first, const QuestionGate& gate,
                           const std::vector<size_t>& asking, std::vector<bool>& answers) {
    const std::vector<DeviceJob>& jobs = run.jobs;
    std::vector<size_t> again;
    std::string names;
    for (size_t n : asking)
        if (gate.Look(n).reinstall.same && !jobs[first + n].args.reinstall) {
            again.push_back(n);
            names += (names.empty() ? "" : ", ") + jobs[first + n].device;
        }
    if (again.empty()) return;
    const bool yes = AskYes(run.voice, run.platform.in,
                            "This is a reinstall on " + std::to_string(again.size()) +
                                " of them (" + Printable(names) +
                                "): they already run the version of their file. "
                                "Write the same version to them again? [y/N] ");
    for (size_t n : again) answers[n] = yes;
}

// One wave of at most kDevicesAtOnce devices, jobs [first, last): a worker
// each, the look for all of them, one question (or --yes), then the sends.
void RunWave(ManyRun& run, size_t first, size_t last) {
    const CliArgs& args = run.args;
    const std::vector<DeviceJob>& jobs = run.jobs;
    std::vector<SendHooks>& hooks = run.hooks;
    const size_t count = last - first;
    LiveLines live(run.out, run.voice.err, run.voice.host.Terminal(), args.json);
    for (size_t i = first; i < last; ++i) live.Add(jobs[i].device, jobs[i].args.files.empty() ? "" : jobs[i].args.files[0]);
    QuestionGate gate(count);
    std::vector<std::thread> workers;
    for (size_t n = 0; n < count; ++n) {
        const size_t i = first + n;
        hooks[i].ask = [&gate, n](const SendReport& report, const FirmwareImage& image) {
            return gate.Ask(n, report, image);
        };
        try {
            workers.emplace_back([&, i, n] {
                RunWorker(run, i, live, n);
                gate.Left(n);
            });
        } catch (const std::system_error&) {
            Complain(run.voice,
                     jobs[i].device + ": no thread could be started for it; nothing was sent");
            gate.Left(n);
        }
    }

    // The look for all of them, then one question (or --yes).
    const std::vector<size_t> asking = gate.WaitForAll();
    bool yes = args.yes;
    if (!asking.empty()) {
        if (!args.quiet || !args.yes || args.dryRun) {
            if (args.json) {
                for (size_t n : asking)
                    run.out << JsonLine({{"deviceName", jobs[first + n].device},
                                         {"summary", SummaryJson(gate.Look(n), gate.Image(n))}})
                            << '\n';
            } else {
                run.out << ManySummaryText(gate, asking);
            }
            if (asking.size() < count && !args.json)
                run.out << std::to_string(count - asking.size()) << " of the " << count
                        << " devices cannot be written (their lines say why)\n";
            run.out.flush();
        }
        if (!yes && !args.dryRun)
            yes = AskYes(run.voice, run.platform.in,
                         "Write this firmware to these " + std::to_string(asking.size()) +
                             " scanners? [y/N] ");
    }
    std::vector<bool> answers(count, yes);
    if (yes && !args.yes) AskAgainForReinstalls(run, first, gate, asking, answers);
    live.Show();
    gate.Decide(std::move(answers));
    for (std::thread& worker : workers) worker.join();
    live.Close();
}

}  // namespace

bool ManyDevices(const CliArgs& args) {
    return args.devices.size() > 1 || args.serialPorts.size() > 1 || args.all || args.plan.has_value();
}

int RunSendMany(CliContext& context) {
    const CliArgs& args = context.args;
    // One simulated scanner for the whole run: its devices are its faces.
    std::unique_ptr<Simulation> simulation;
    if (args.simulate)
        if (const int opened = OpenSimulation(context.voice, args, simulation); opened != kExitOk)
            return opened;
    ManyRun run{args, context.out, context.voice, context.platform, {}, {}, {}};
    const std::vector<DeviceJob>& jobs = run.jobs;
    int code = ListJobs(run, simulation.get());
    if (code == kExitOk && simulation &&
        std::count_if(jobs.begin(), jobs.end(), [](const DeviceJob& j) { return !j.args.scsi; }) > 1) {
        code = Fail(
            context.voice, kExitUsage,
            "the simulated scanner has one serial side; several serial ports take fwsim-serial on "
            "pseudo-terminals");
    }
    if (code != kExitOk) return code;

    // Each file read once; at most kDevicesAtOnce devices at a time, in waves.
    const std::map<std::string, std::unique_ptr<PreparedFile>> files = PrepareFiles(jobs);
    std::vector<SendHooks>& hooks = run.hooks;
    std::vector<DeviceEnd>& ends = run.ends;
    hooks.resize(jobs.size());
    ends.resize(jobs.size());
    HistoryWriter history;
    context.stage.Set("while loading " + std::to_string(jobs.size()) +
                      " devices at once (each device's line says where it stood)");
    for (size_t i = 0; i < jobs.size(); ++i) {
        hooks[i].kind = RunKind::OneOfMany;
        hooks[i].simulation = simulation.get();
        hooks[i].history = &history;
        if (!jobs[i].args.files.empty())
            if (const auto found = files.find(jobs[i].args.files[0]); found != files.end()) hooks[i].file = found->second.get();
    }
    for (size_t first = 0; first < jobs.size(); first += kDevicesAtOnce) {
        if (InterruptRequested()) {
            // A stop before a wave began: its devices were never started.
            for (size_t i = first; i < jobs.size(); ++i) {
                ends[i].code = InterruptExitStatus(InterruptSignal());
                ends[i].report.result = "not started: stopped before its turn";
            }
            break;
        }
        RunWave(run, first, std::min(jobs.size(), first + kDevicesAtOnce));
    }

    if (simulation) TellRecordFailures(context.voice, *simulation);
    PrintTable(run);
    code = RunCode(ends);
    if (code == kExitSomeFailed) {
        const auto failed = std::count_if(ends.begin(), ends.end(), [](const DeviceEnd& e) { return e.code != kExitOk; });
        Fail(context.voice, code,
             std::to_string(failed) + " of " + std::to_string(ends.size()) + " devices failed");
    }
    return code;
}

}  // namespace fw
