// The command-line front end: one call runs one command (all platforms).
#include "cli/cli_main.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "about/about_fields.h"
#include "cli/cli_commands.h"
#include "cli/cli_help.h"
#include "cli/command_table.h"
#include "cli/facts_json.h"
#include "cli/file_checks.h"
#include "cli/image_report.h"
#include "cli/interrupt.h"
#include "cli/load_explanation.h"
#include "cli/terminal_text.h"
#include "core/interrupt.h"
#include "image/load_firmware.h"

namespace fw {
namespace {

void PrintJsonError(std::ostream& out, const ErrorFacts& facts) { out << JsonLine(ErrorJson(facts)) << '\n'; }

// The failure as one object: the command line's own explanation, the
// system's message beside it, and the cause and place where they are known.
ErrorFacts ErrorOf(const Voice& voice, int code) {
    ErrorFacts facts;
    facts.code = code;
    facts.message = voice.host.LastWarning();
    const ConsoleHost::Place& place = voice.host.LastPlace();
    const Failure& failure = voice.failure;
    const bool own = !failure.reason.empty();
    facts.reason = own ? failure.reason : place.reason;
    facts.file = own ? failure.file : place.file;
    facts.line = own ? failure.line : place.line;
    // The explanation given for another code than the one the command ends
    // with does not explain it.
    if (failure.code == code && !failure.error.empty()) {
        facts.error = failure.error;
    } else if (const int signal = InterruptSignal();
               signal != 0 && code == InterruptExitStatus(signal)) {
        facts.error = std::string("stopped by ") + InterruptName(signal);
    } else if (!place.reason.empty()) {
        facts.error = (place.line > 0 ? place.file + ":" + std::to_string(place.line) : place.file) + ": " +
                      place.reason;
    } else if (!facts.message.empty()) {
        facts.error = facts.message;
    } else {
        for (const ExitEntry& exit : ExitTable())
            if (exit.code == code) facts.error = exit.text;
    }
    return facts;
}

// Passes everything on to the console but the latest warning, which waits
// until the load's outcome tells whether its cause and line go beside it.
class LastWarningHeld final : public Host {
public:
    explicit LastWarningHeld(ConsoleHost& host) : host_(host) {}

    void ShowWarning(const char* text, const char* caption, Owner owner, bool taskModal) override {
        Release();
        held_ = true;
        text_ = text ? text : "";
        caption_ = caption ? caption : "";
        owner_ = owner;
        taskModal_ = taskModal;
    }
    void ShowProgress(int percent) override { host_.ShowProgress(percent); }
    void PumpMessages() override { host_.PumpMessages(); }
    void RestWhilePending(int ms) override { host_.RestWhilePending(ms); }
    void SetBusyCursor() override { host_.SetBusyCursor(); }
    void RestoreCursor() override { host_.RestoreCursor(); }

    bool Holding() const { return held_; }
    void Release() {
        if (held_) host_.ShowWarning(text_.c_str(), caption_.c_str(), owner_, taskModal_);
        held_ = false;
    }
    void Explain(const std::string& file, uint64_t line, const std::string& reason) {
        host_.ShowExplainedWarning(text_, caption_, file, line, reason);
        held_ = false;
    }

private:
    ConsoleHost& host_;
    bool held_ = false;
    std::string text_;
    std::string caption_;
    Owner owner_ = Owner::MainDialog;
    bool taskModal_ = false;
};

std::string VersionText(const CliPlatform& platform, bool json) {
    AboutTexts texts;
    FillProgramTexts(texts);
    if (json) return JsonLine({{"program", ProgramJson(texts, platform.build)}}) + "\n";
    std::string text = "fwload-cli " + texts.versionNumber + " (" + texts.versionInformation + ")\n";
    if (!platform.build.empty()) text += platform.build + "\n";
    return text;
}

}  // namespace

void Complain(Voice& voice, const std::string& text) {
    voice.host.EndLine();
    if (voice.host.JsonEvents())
        voice.err << JsonLine(MessageEventJson("fwload-cli", text)) << '\n';
    else
        voice.err << "fwload-cli: " << Printable(text) << '\n';
    voice.err.flush();
}

int Fail(Voice& voice, int code, const std::string& text) {
    Complain(voice, text);
    if (voice.failure.code != code || voice.failure.error.empty()) {
        voice.failure.code = code;
        voice.failure.error = text;
    }
    return code;
}

void NameCause(Voice& voice, const std::string& reason, const std::string& file, uint64_t line) {
    voice.failure.reason = reason;
    voice.failure.file = file;
    voice.failure.line = line;
}

void TellSessionLock(Voice& voice, const DeviceLock& lock) {
    if (!lock.SessionOnly() || voice.toldSessionLocks) return;
    voice.toldSessionLocks = true;
    Note(
        voice,
        "note: the system refused a global lock: a run in another session or a service is not kept "
        "off this device");
}

void Note(Voice& voice, const std::string& text) {
    if (!voice.quiet) voice.host.Say(text);
}

namespace {

// After the loader's answer: its held warning with the refused line and its
// cause, or the command line's own words for a cause the loader keeps silent.
bool TellLoad(Voice& voice, LastWarningHeld& host, const std::string& path, bool loaded,
              const std::string& reason, const LoadFailure& failure) {
    const std::string why = LoadReasonText(failure);
    if (!loaded && host.Holding() && !why.empty()) {
        host.Explain(path, failure.line, why);
        return false;
    }
    host.Release();
    if (loaded) return true;
    if (!reason.empty()) {
        NameCause(voice, reason, path);
        Fail(voice, kExitFileRefused, path + ": " + reason);
    } else if (failure.reason == LoadReason::NotRecognised) {
        // The loader says nothing when it does not recognise the image.
        NameCause(voice, why, path);
        Fail(voice, kExitFileRefused, path + ": " + why);
    }
    return false;
}

// Loads as LoadImageFile and StreamImageFile say, then tells how it went.
bool ReadAndTell(Voice& voice, Settings& settings, const std::string& path, FirmwareImage& image,
                 std::vector<uint8_t>* keptText, const SeeBytes& seen) {
    voice.host.StartProgress("");
    LastWarningHeld host(voice.host);
    // The loader's own cause (a FIFO, a folder) for the dialog's message, and
    // which cause of a message refused the text, on which line.
    std::string reason;
    LoadFailure failure;
    const FileReading reading = keptText ? FileReading::WholeFile : FileReading::Streamed;
    const bool loaded = LoadFirmwareFile(image, host, settings, path, {}, &reason, reading,
                                         keptText, &failure, seen);
    return TellLoad(voice, host, path, loaded, reason, failure);
}

}  // namespace

bool LoadImageFile(Voice& voice, Settings& settings, const std::string& path, FirmwareImage& image,
                   std::vector<uint8_t>* keptText) {
    return ReadAndTell(voice, settings, path, image, keptText, {});
}

bool StreamImageFile(Voice& voice, Settings& settings, const std::string& path,
                     FirmwareImage& image, const SeeBytes& seen) {
    return ReadAndTell(voice, settings, path, image, nullptr, seen);
}

bool LoadImageText(Voice& voice, Settings& settings, const std::string& path,
                   const std::vector<uint8_t>& text, FirmwareImage& image) {
    voice.host.StartProgress("");
    LastWarningHeld host(voice.host);
    LoadFailure failure;
    const bool loaded = LoadFirmwareText(image, host, settings, path, text, &failure);
    return TellLoad(voice, host, path, loaded, {}, failure);
}

int RunCli(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
           bool terminal, const CliPlatform& platform, StopStage& stage) {
    const bool json = std::find(words.begin(), words.end(), "--json") != words.end();
    std::string error;
    std::optional<CliArgs> args = ParseCliArgs(words, error);
    if (!args) {
        // One line and where to read more: the whole usage would bury the line.
        const std::string see = SeeHelpLine(words.empty() ? CliCommand::None : CommandNamed(words[0]));
        if (json && !terminal) {
            err << JsonLine(MessageEventJson("fwload-cli", error)) << '\n';
            err << JsonLine(NoteEventJson(see.substr(0, see.size() - 1))) << '\n';
        } else {
            err << "fwload-cli: " << Printable(error) << "\n" << see;
        }
        if (json) {
            ErrorFacts facts;
            facts.error = error;
            facts.code = kExitUsage;
            PrintJsonError(out, facts);
        }
        return kExitUsage;
    }
    if (args->version) {
        out << VersionText(platform, args->json);
    } else if (args->help || args->command == CliCommand::Help) {
        const CliCommand topic = args->help ? args->command : args->helpTopic;
        if (args->json)
            out << JsonLine(HelpJson(topic)) << '\n';
        else
            out << UsageText(topic);
    }
    if (args->version || args->help || args->command == CliCommand::Help) {
        out.flush();
        return out ? kExitOk : kExitFailed;
    }

    ConsoleHost host(err, terminal);
    host.UseJsonEvents(args->json);
    host.BeQuiet(args->quiet);
    MemorySettings settings;
    Voice voice{host, err, args->quiet};
    CliContext context{*args, out, settings, platform, stage, voice};
    int result = kExitUsage;
    switch (args->command) {
        case CliCommand::Info: result = RunInfo(context); break;
        case CliCommand::Convert: result = RunConvert(context); break;
        case CliCommand::Verify: result = RunVerify(context); break;
        // A history that cannot take the line is told before anything is sent.
        case CliCommand::Send:
            result = HistoryFileUsable(voice, SendHistoryFile(*args, platform)) ? RunSend(context)
                                                                                : kExitFileRefused;
            break;
        case CliCommand::About: result = RunAbout(context); break;
        case CliCommand::List: result = RunList(context); break;
        case CliCommand::History: result = RunHistory(context); break;
        case CliCommand::Help:
        case CliCommand::None: break;
    }
    host.EndLine();
    // A test must not pass on a record of the simulated scanner that it lacks.
    if (voice.recordFailed && result == kExitOk) result = kExitFailed;
    // A mistake found once the command ran points to a help as the parser's do.
    if (result == kExitUsage) {
        const std::string see = SeeHelpLine(args->command);
        if (host.JsonEvents())
            err << JsonLine(NoteEventJson(see.substr(0, see.size() - 1))) << '\n';
        else
            err << see;
    }
    if (args->json && result != kExitOk) PrintJsonError(out, ErrorOf(voice, result));
    out.flush();
    if (!out) {
        // Results that did not arrive are no success.
        err << "fwload-cli: standard output: the results could not be written\n";
        err.flush();
        if (result == kExitOk) result = kExitFailed;
    }
    return result;
}

int RunCli(const std::vector<std::string>& words, std::ostream& out, std::ostream& err, bool terminal,
           const CliPlatform& platform) {
    StopStage stage;
    return RunCli(words, out, err, terminal, platform, stage);
}

int FinishCli(int code, const StopStage& stage) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "fwload-cli: standard output: %s\n", errno != 0 ? std::strerror(errno) : "write error");
        if (code == 0) code = 1;
    }
    if (const int signal = InterruptSignal()) {
        std::fprintf(stderr, "fwload-cli: %s\n", InterruptMessage(signal, stage.Where()).c_str());
        return InterruptExitStatus(signal);
    }
    return code;
}

}  // namespace fw
