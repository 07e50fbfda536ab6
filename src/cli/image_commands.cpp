// info, convert and verify: the firmware file on its own, no scanner needed (all platforms).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/facts_json.h"
#include "cli/file_checks.h"
#include "cli/image_report.h"
#include "cli/line_ends.h"
#include "cli/sha256.h"
#include "cli/signature_gate.h"
#include "cli/standard_output.h"
#include "cli/terminal_text.h"
#include "core/interrupt.h"
#include "image/file_io.h"
#include "image/output_file.h"
#include "image/sum_file.h"

namespace fw {
namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

// The warning when the .sum file would not carry the sum byte; empty otherwise.
std::string SumByteOutsideRange(const FirmwareImage& image) {
    uint32_t first = 0, count = 0;
    if (!SumFileRange(image, &first, &count)) return {};
    if (image.sumAddress >= first && image.sumAddress - first < count) return {};
    return "the written range " + Hex(first) + ".." + Hex(first + count - 1) + " leaves out the sum byte at " +
           Hex(image.sumAddress) + ": the .sum file does not carry it";
}

nlohmann::ordered_json WarningsJson(const std::vector<FileWarning>& warnings) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& warning : warnings) list.push_back(WarningJson(warning.line, warning.text));
    return list;
}

// The SHA-256 of the bytes verify looked at; empty when they could not be read.
std::string FileSha256(const FileFacts& facts) {
    return facts.read ? Sha256Hex(facts.text.data(), facts.text.size()) : std::string();
}

// Where a stop while writing `target` leaves things.
std::string WritingStage(const std::string& target) {
    return "while writing " + target + " (nothing replaced, no temporary file left)";
}

int WriteSumToOutput(Voice& voice, std::ostream& out, const FirmwareImage& image) {
    uint32_t first = 0, count = 0;
    if (!SumFileRange(image, &first, &count)) {
        return Fail(voice, kExitFailed, "the image has no range to write");
    }
    std::string text;
    WriteSumRecords(text, image.bytes.data(), first, count, voice.host);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return kExitOk;
}

}  // namespace

int RunInfo(CliContext& context) {
    const std::string& path = context.args.files[0];
    FirmwareImage image;
    // The SHA-256 is of the very bytes decoded. A signature is checked over
    // them too, so then the file is read whole and kept; without one it is
    // hashed as it streams through the decoder, and nothing of it is kept.
    const std::string signaturePath = FindSignatureFile(path, context.args.signature.value_or(""));
    std::vector<uint8_t> bytes;
    std::string sha256;
    if (signaturePath.empty()) {
        Sha256 hash;
        const SeeBytes seen = [&hash](const uint8_t* piece, size_t size) { hash.Add(piece, size); };
        if (!StreamImageFile(context.voice, context.settings, path, image, seen))
            return kExitFileRefused;
        sha256 = hash.Hex();
    } else {
        if (!LoadImageFile(context.voice, context.settings, path, image, &bytes))
            return kExitFileRefused;
        sha256 = Sha256Hex(bytes.data(), bytes.size());
    }
    SignatureCheck signature;
    CheckFileSignatureAt(context.voice, context.args, path, signaturePath, bytes, signature, false);
    if (context.args.json)
        context.out << JsonLine({{"file", FileJson(path, &image, sha256, &signature)}}) << '\n';
    else
        context.out << ImageReportText(path, image, sha256) << "Signature:       " << Printable(SignatureText(signature)) << '\n';
    std::string why;
    if (context.args.dump) context.stage.Set(WritingStage(*context.args.dump));
    if (context.args.dump &&
        !WriteOutputFile(*context.args.dump, image.bytes.data(), image.bytes.size(), why, path)) {
        if (InterruptRequested()) context.stage.Note(WritingStage(*context.args.dump));
        return Fail(context.voice, kExitFailed,
                    *context.args.dump + ": the image cannot be written there: " + why);
    }
    return kExitOk;
}

int RunConvert(CliContext& context) {
    const std::string& path = context.args.files[0];
    const std::string& target = context.args.files[1];
    // Appending the output to its own input would grow it: refused as the
    // other ways of naming the input as the output are.
    if (target == "-" && StandardOutputIsFile(path)) {
        return Fail(
            context.voice, kExitFailed,
            "-: standard output is the same file as the input " + path + ", so nothing is written");
    }
    FirmwareImage image;
    // Lines that end in a bare LF or CR are read as CR LF lines: the .sum file
    // is written with CR LF, which is what the loader's refusal of them advises.
    FileFacts facts;
    std::string sha256;
    bool converted = false;
    if (ReadRegularFile(path, SIZE_MAX, facts.text, facts.readError)) {
        facts.read = true;
        sha256 = Sha256Hex(facts.text.data(), facts.text.size());
        std::vector<uint8_t> crLf;
        if (const size_t changed = WithCrLfLineEnds(facts.text, crLf); changed != 0) {
            Note(context.voice, path + ": " + std::to_string(changed) +
                                    " line end(s) of a bare LF or CR read as CR LF; the .sum file "
                                    "has CR LF line ends");
            facts.text.swap(crLf);
            converted = true;
        }
    }
    if (!(converted ? LoadImageText(context.voice, context.settings, path, facts.text, image)
                    : LoadImageFile(context.voice, context.settings, path, image)))
        return kExitFileRefused;
    // A .sum file carries no trace of what its source let pass: say it now.
    if (facts.read)
        ExamineText(path, &image, facts);
    else
        facts = ExamineFile(path, &image);
    for (const auto& warning : facts.warnings) context.voice.host.Say(WarningLine(path, warning));
    const std::string outside = SumByteOutsideRange(image);
    if (!outside.empty()) context.voice.host.Say(WarningLine(path, {0, outside}));

    context.voice.host.StartProgress("");
    if (target == "-") return WriteSumToOutput(context.voice, context.out, image);
    std::string why;
    context.stage.Set(WritingStage(target));
    if (!SaveSumFile(image, context.voice.host, context.settings, target, path, &why)) {
        // A stop that came before the writing began is noticed by the writing.
        if (InterruptRequested()) context.stage.Note(WritingStage(target));
        return Fail(context.voice, kExitFailed, target + ": " + why);
    }
    if (context.args.json) {
        nlohmann::ordered_json warnings = WarningsJson(facts.warnings);
        if (!outside.empty()) warnings.push_back(WarningJson(0, outside));
        context.out << JsonLine({{"file", FileJson(path, &image, facts.read ? sha256 : FileSha256(facts))},
                                 {"output", {{"path", AbsolutePath(target)}}},
                                 {"warnings", warnings}})
                    << '\n';
    } else
        Note(context.voice, "wrote " + target);
    return kExitOk;
}

int RunVerify(CliContext& context) {
    const std::string& path = context.args.files[0];
    FirmwareImage image;
    const bool accepted = LoadImageFile(context.voice, context.settings, path, image);
    const FileFacts facts = ExamineFile(path, accepted ? &image : nullptr);
    SignatureCheck signature;
    const int signatureCode =
        facts.read ? CheckFileSignature(context.voice, context.args, path, facts.text, signature)
                   : kExitOk;
    if (context.args.json) {
        context.out << JsonLine({{"file", FileJson(path, accepted ? &image : nullptr, FileSha256(facts),
                                                   facts.read ? &signature : nullptr)},
                                 {"accepted", accepted},
                                 {"warnings", WarningsJson(facts.warnings)}})
                    << '\n';
    } else {
        for (const auto& warning : facts.warnings) context.out << WarningLine(path, warning) << '\n';
        context.out << Printable(path) << ": "
                    << (accepted ? "accepted" : "refused") << " by Open File, " << facts.warnings.size()
                    << (facts.warnings.size() == 1 ? " warning" : " warnings") << '\n';
        if (facts.read) context.out << Printable(path) << ": signature: " << Printable(SignatureText(signature)) << '\n';
    }
    if (!accepted) return kExitFileRefused;
    if (signatureCode != kExitOk) return signatureCode;
    return context.args.strict && !facts.warnings.empty() ? kExitFileRefused : kExitOk;
}

}  // namespace fw
