// The command-line front end: one call runs one command (all platforms).
#include "cli/cli_main.h"

#include "cli/cli_commands.h"
#include "image/load_firmware.h"

namespace fw {

void Complain(CliContext& context, const std::string& text) {
    context.host.EndLine();
    context.err << "fwload-cli: " << text << '\n';
    context.err.flush();
}

bool LoadImageFile(CliContext& context, const std::string& path, FirmwareImage& image) {
    const int warningsBefore = context.host.Warnings();
    context.host.StartProgress("");
    if (LoadFirmwareFile(image, context.host, context.settings, path)) return true;
    // The loader says nothing when it does not recognise the image.
    if (context.host.Warnings() == warningsBefore)
        Complain(context, path + ": the image is not recognised (no scanner family, or no unit named)");
    return false;
}

int RunCli(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
           bool terminal, const CliPlatform& platform) {
    std::string error;
    std::optional<CliArgs> args = ParseCliArgs(words, error);
    if (!args) {
        err << "fwload-cli: " << error << "\n";
        CliCommand command = CliCommand::None;
        if (!words.empty()) {
            std::string ignored;
            if (auto bare = ParseCliArgs({words[0], "--help"}, ignored)) command = bare->command;
        }
        err << UsageText(command);
        return kExitUsage;
    }
    if (args->help) {
        out << UsageText(args->command);
        return kExitOk;
    }

    ConsoleHost host(err, terminal);
    MemorySettings settings;
    CliContext context{*args, out, err, host, settings, platform};
    int result = kExitUsage;
    switch (args->command) {
        case CliCommand::Info: result = RunInfo(context); break;
        case CliCommand::Convert: result = RunConvert(context); break;
        case CliCommand::Verify: result = RunVerify(context); break;
        case CliCommand::Send: result = RunSend(context); break;
        case CliCommand::About: result = RunAbout(context); break;
        case CliCommand::List: result = RunList(context); break;
        case CliCommand::None: break;
    }
    host.EndLine();
    out.flush();
    return result;
}

}  // namespace fw
