// info, convert and verify: the firmware file on its own, no scanner needed (all platforms).
#include <vector>

#include "cli/cli_commands.h"
#include "cli/image_report.h"
#include "cli/verify_file.h"
#include "image/file_io.h"
#include "image/file_settings.h"
#include "image/sum_file.h"

namespace fw {
namespace {

// The whole file as it stands; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& text) {
    InputFile file;
    uint64_t length = 0;
    if (!file.Open(path) || !file.Length(&length) || static_cast<size_t>(length) != length) return false;
    text.assign(static_cast<size_t>(length), 0);
    return length == 0 || file.Read(text.data(), text.size());
}

bool WriteImage(const std::string& path, const FirmwareImage& image) {
    ReplacingFile file;
    return file.Create(path) && file.Write(image.bytes.data(), image.bytes.size()) && file.Commit();
}

}  // namespace

int RunInfo(CliContext& context) {
    const std::string& path = context.args.files[0];
    FirmwareImage image;
    if (!LoadImageFile(context, path, image)) return kExitFailed;
    context.out << (context.args.json ? ImageReportJson(path, image) : ImageReportText(path, image));
    if (context.args.dump && !WriteImage(*context.args.dump, image)) {
        Complain(context, *context.args.dump + ": the image cannot be written there");
        return kExitFailed;
    }
    return kExitOk;
}

int RunConvert(CliContext& context) {
    FirmwareImage image;
    if (!LoadImageFile(context, context.args.files[0], image)) return kExitFailed;
    context.host.StartProgress("");
    if (!SaveSumFile(image, context.host, context.settings, context.args.files[1])) return kExitFailed;
    context.out << "wrote " << context.args.files[1] << '\n';
    return kExitOk;
}

int RunVerify(CliContext& context) {
    const std::string& path = context.args.files[0];
    FirmwareImage image;
    const bool accepted = LoadImageFile(context, path, image);

    std::vector<uint8_t> text;
    std::vector<FileWarning> warnings;
    if (ReadWholeFile(path, text)) {
        warnings = TolerationWarnings(text.data(), text.size());
        // A .sum file's sum byte is taken as it stands; a .mot file's is computed.
        if (accepted && HasEnding(path, ".sum")) {
            const size_t line = LineWritingAddress(text.data(), text.size(), image.sumAddress);
            for (auto& warning : SumByteWarnings(image, line)) warnings.push_back(warning);
        }
    }
    for (const auto& warning : warnings) {
        context.out << path << ':';
        if (warning.line != 0) context.out << warning.line << ':';
        context.out << " warning: " << warning.text << '\n';
    }
    context.out << path << ": " << (accepted ? "accepted" : "refused") << " by Open File, "
                << warnings.size() << (warnings.size() == 1 ? " warning" : " warnings") << '\n';
    if (!accepted) return kExitFailed;
    return context.args.strict && !warnings.empty() ? kExitFailed : kExitOk;
}

}  // namespace fw
