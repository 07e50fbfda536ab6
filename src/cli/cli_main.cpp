// The command-line front end: one call runs one command (all platforms).
#include "cli/cli_main.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "about/about_fields.h"
#include "cli/cli_commands.h"
#include "cli/cli_help.h"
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

void PrintJsonError(std::ostream& out, const std::string& text, int code, const std::string& message = {}) {
    out << JsonLine(ErrorJson(text, code, message)) << '\n';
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

void Complain(CliContext& context, const std::string& text) {
    context.host.EndLine();
    context.lastComplaint = text;
    context.warningsAtComplaint = context.host.Warnings();
    if (context.host.JsonEvents())
        context.err << JsonLine(MessageEventJson("fwload-cli", text)) << '\n';
    else
        context.err << "fwload-cli: " << Printable(text) << '\n';
    context.err.flush();
}

void TellSessionLock(CliContext& context, const DeviceLock& lock) {
    if (!lock.SessionOnly() || context.toldSessionLocks) return;
    context.toldSessionLocks = true;
    Note(context, "note: the system refused a global lock: a run in another session or a service is not kept "
                  "off this device");
}

void Note(CliContext& context, const std::string& text) {
    if (!context.args.quiet) context.host.Say(text);
}

bool LoadImageFile(CliContext& context, const std::string& path, FirmwareImage& image,
                   std::vector<uint8_t>* keptText) {
    context.host.StartProgress("");
    LastWarningHeld host(context.host);
    // The loader's own cause (a FIFO, a folder) for the dialog's message, and
    // which cause of a message refused the text, on which line.
    std::string reason;
    LoadFailure failure;
    const FileReading reading = keptText ? FileReading::WholeFile : FileReading::Streamed;
    const bool loaded =
        LoadFirmwareFile(image, host, context.settings, path, {}, &reason, reading, keptText, &failure);
    const std::string why = LoadReasonText(failure);
    if (!loaded && host.Holding() && !why.empty()) {
        host.Explain(path, failure.line, why);
        return false;
    }
    host.Release();
    if (loaded) return true;
    if (!reason.empty())
        Complain(context, path + ": " + reason);
    else if (failure.reason == LoadReason::NotRecognised)
        // The loader says nothing when it does not recognise the image.
        Complain(context, path + ": " + why);
    return false;
}

int RunCli(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
           bool terminal, const CliPlatform& platform) {
    const bool json = std::find(words.begin(), words.end(), "--json") != words.end();
    std::string error;
    std::optional<CliArgs> args = ParseCliArgs(words, error);
    if (!args) {
        // One line and where to read more: the whole usage would bury the line.
        err << "fwload-cli: " << Printable(error) << "\n";
        err << SeeHelpLine(words.empty() ? CliCommand::None : CommandNamed(words[0]));
        if (json) PrintJsonError(out, error, kExitUsage);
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
    CliContext context{*args, out, err, host, settings, platform};
    int result = kExitUsage;
    switch (args->command) {
        case CliCommand::Info: result = RunInfo(context); break;
        case CliCommand::Convert: result = RunConvert(context); break;
        case CliCommand::Verify: result = RunVerify(context); break;
        // A history that cannot take the line is told before anything is sent.
        case CliCommand::Send: result = HistoryFileUsable(context) ? RunSend(context) : kExitFileRefused; break;
        case CliCommand::About: result = RunAbout(context); break;
        case CliCommand::List: result = RunList(context); break;
        case CliCommand::History: result = RunHistory(context); break;
        case CliCommand::Help:
        case CliCommand::None: break;
    }
    host.EndLine();
    // A test must not pass on a record of the simulated scanner that it lacks.
    if (context.recordFailed && result == kExitOk) result = kExitFailed;
    if (args->json && result != kExitOk) {
        // Whichever came last: the loader's or the scanner's message, or our own.
        const bool warningLast = host.Warnings() > context.warningsAtComplaint || context.lastComplaint.empty();
        const std::string text = warningLast ? host.LastWarning() : context.lastComplaint;
        PrintJsonError(out, text, result, host.LastWarning());
    }
    out.flush();
    if (!out) {
        // Results that did not arrive are no success.
        err << "fwload-cli: standard output: the results could not be written\n";
        err.flush();
        if (result == kExitOk) result = kExitFailed;
    }
    return result;
}

int FinishCli(int code) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "fwload-cli: standard output: %s\n", errno != 0 ? std::strerror(errno) : "write error");
        if (code == 0) code = 1;
    }
    if (const int signal = InterruptSignal()) {
        std::fprintf(stderr, "fwload-cli: %s\n", InterruptMessage(signal, InterruptedAt()).c_str());
        return InterruptExitStatus(signal);
    }
    return code;
}

}  // namespace fw
