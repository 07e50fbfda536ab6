// The facts every command reports, named once (all platforms).
#include "cli/facts_json.h"

#include <cstring>
#include <filesystem>
#include <exception>
#include <system_error>

#include "cli/links.h"
#include "cli/signature_gate.h"
#include "cli/terminal_text.h"
#include "core/string_table.h"

namespace fw {
namespace {

// ImageTextOrNull compares this with the field as cut at its first NUL, before any trimming.
constexpr const char* kUnknownImageText = "I don't know.";

// Makes "not known" one thing in the JSON: an empty text becomes null, so a reader need not test
// for "" as well.
nlohmann::ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// One of the image's fixed texts, trimmed; null while it is "I don't know." or blank.
nlohmann::ordered_json ImageTextOrNull(const char (&field)[16]) {
    // strnlen stops at the field's size because a text that fills all 16 characters has no NUL to
    // end it.
    const std::string text(field, strnlen(field, sizeof field));
    if (text == kUnknownImageText) return nullptr;
    return TextOrNull(Trimmed(text));
}

}  // namespace

// The port stays empty, which DeviceJson turns into null.
DeviceFacts ScsiDevice(ScsiTarget at, const std::string& node, const ScannerIdentity& identity) {
    DeviceFacts device;
    // DeviceJson and DeviceText compare with exactly this word to choose the SCSI form; any other
    // value is treated as serial.
    device.link = "scsi";
    device.address = AddressText(at);
    device.node = node;
    device.identity = identity;
    return device;
}

// Address, node and identity stay at their defaults; DeviceJson does not look at the identity
// unless the link is "scsi".
DeviceFacts SerialDevice(const std::string& port) {
    DeviceFacts device;
    device.link = "serial";
    device.port = port;
    return device;
}

// Only the ends are cut; blanks and NULs between other characters stay. A field that is all
// padding leaves begin equal to end and gives an empty text.
std::string Trimmed(const std::string& field) {
    const auto pad = [](char c) { return c == ' ' || c == '\0'; };
    size_t begin = 0, end = field.size();
    while (begin < end && pad(field[begin])) ++begin;
    while (end > begin && pad(field[end - 1])) --end;
    // Example: a blank, "P200" and two NULs are 7 characters; begin stops at 1 and end at 5, so 4
    // characters are kept.
    return field.substr(begin, end - begin);
}

nlohmann::ordered_json ProgramJson(const AboutTexts& texts, const std::string& build) {
    // Every inner pair starts with a string, which is what makes the JSON library read the outer
    // braces as an object and not as an array. The other brace lists in this file rely on the same
    // rule.
    return {{"name", "fwload-cli"},
            {"version", texts.versionNumber},
            {"information", texts.versionInformation},
            {"build", TextOrNull(build)}};
}

// The file need not exist, so the path of a file that could not be read can be reported too.
std::string AbsolutePath(const std::string& path) {
    try {
        std::error_code error;
        // The error_code form reports a failing system call without throwing; the conversions
        // between path and string can still throw, hence the catch as well.
        const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
        if (error) return path;
        // Folds "." and ".." by text alone, without following links: "../a.mot" seen from /home/u
        // becomes "/home/a.mot".
        return absolute.lexically_normal().string();
    } catch (const std::exception&) {
        // A name the system's code page cannot carry back: as given.
        return path;
    }
}

// Keys are appended in the order of these statements, so moving a statement changes the order of
// the output. Both `image` and `signature` may be null.
nlohmann::ordered_json FileJson(const std::string& path, const FirmwareImage* image, const std::string& sha256,
                                const SignatureCheck* signature) {
    nlohmann::ordered_json file = {{"path", AbsolutePath(path)}, {"sha256", TextOrNull(sha256)}};
    // A lowest address above the highest means the image has no address range; both addresses are
    // then null.
    const bool hasRange = image && image->lowestAddress <= image->highestAddress;
    // The argument is evaluated before the lambda can test `image`, so each call below needs its
    // own `image ?` guard; the 0 it passes without an image is dropped for null.
    const auto fact = [image](auto value) { return image ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr); };
    file["kind"] = fact(image ? image->kind : 0);
    file["targetUnit"] = fact(image ? image->targetUnit : 0);
    file["scannerName"] = image ? ImageTextOrNull(image->scannerName) : nlohmann::ordered_json(nullptr);
    file["unitName"] = image ? ImageTextOrNull(image->unitName) : nlohmann::ordered_json(nullptr);
    file["fileVersion"] = image ? ImageTextOrNull(image->fileVersion) : nlohmann::ordered_json(nullptr);
    file["lowestAddress"] = hasRange ? nlohmann::ordered_json(image->lowestAddress) : nlohmann::ordered_json(nullptr);
    file["highestAddress"] = hasRange ? nlohmann::ordered_json(image->highestAddress) : nlohmann::ordered_json(nullptr);
    file["sumValue"] = fact(image ? image->sumValue : 0);
    file["sumAddress"] = fact(image ? image->sumAddress : 0);
    // The byte the image holds at the sum address: what goes out as the sum.
    const bool sumInImage = image && image->bytes.size() > image->sumAddress;
    // The size test keeps the index inside the image: a sum address of 256 needs at least 257
    // bytes, otherwise the value is null.
    file["sumByte"] = sumInImage ? nlohmann::ordered_json(image->bytes[image->sumAddress]) : nlohmann::ordered_json(nullptr);
    file["signature"] = signature ? SignatureJson(*signature) : nlohmann::ordered_json(nullptr);
    return file;
}

nlohmann::ordered_json DeviceJson(const DeviceFacts& device) {
    const bool scsi = device.link == "scsi";
    // The field is taken as a C string, so it must end in a NUL; what is left is trimmed, and a
    // blank field becomes null.
    const auto identity = [scsi](const char* field) { return scsi ? TextOrNull(Trimmed(field)) : nlohmann::ordered_json(nullptr); };
    return {{"link", device.link},
            {"address", TextOrNull(device.address)},
            {"node", TextOrNull(device.node)},
            {"port", TextOrNull(device.port)},
            {"vendor", identity(device.identity.vendor)},
            {"product", identity(device.identity.product)},
            {"revision", identity(device.identity.revision)}};
}

std::string DeviceText(const DeviceFacts& device) {
    if (device.link != "scsi") return "serial port " + Printable(device.port);
    return "SCSI " + device.address + (device.node.empty() ? std::string() : " (" + device.node + ")");
}

// Null says the scanner gave no answer, which a reader can tell from an answer with single fields
// missing.
nlohmann::ordered_json VersionsJson(const UnitVersions& versions) {
    if (!versions.Answered()) return nullptr;
    // Made an object at once, since a default JSON value is null and an answer without fields
    // would then look like no answer.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // A field that was read but is blank becomes "", unlike one that is not known, which becomes
    // null.
    for (const UnitVersion& field : versions.fields)
        object[field.key] = field.known ? nlohmann::ordered_json(Trimmed(field.value)) : nlohmann::ordered_json(nullptr);
    return object;
}

// Lines count from 1, so 0 is free to mean that there is no line.
nlohmann::ordered_json WarningJson(uint64_t line, const std::string& text) {
    return {{"line", line == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(line)}, {"text", text}};
}

// The empty file name is tested before AbsolutePath is called, so that "no file" cannot turn into
// a path.
nlohmann::ordered_json ErrorJson(const ErrorFacts& facts) {
    return {{"error", facts.error},
            {"code", facts.code},
            {"message", TextOrNull(facts.message)},
            {"reason", TextOrNull(facts.reason)},
            {"file", facts.file.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(AbsolutePath(facts.file))},
            {"line", facts.line == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(facts.line)}};
}

// Caption and text stay strings even when empty; only file, line and reason turn into null.
nlohmann::ordered_json MessageEventJson(const std::string& caption, const std::string& text, const std::string& file,
                                uint64_t line, const std::string& reason) {
    return {{"event", "message"},
            {"caption", caption},
            {"text", text},
            {"file", file.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(AbsolutePath(file))},
            {"line", line == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(line)},
            {"reason", TextOrNull(reason)}};
}

nlohmann::ordered_json NoteEventJson(const std::string& text) { return {{"event", "note"}, {"text", text}}; }

// The percentage goes out as given; neither its range nor repeated values are checked here.
nlohmann::ordered_json ProgressEventJson(const std::string& label, int percent) {
    return {{"event", "progress"}, {"label", label}, {"percent", percent}};
}

nlohmann::ordered_json CountdownEventJson(const std::string& text, int seconds) {
    return {{"event", "countdown"}, {"text", text}, {"seconds", seconds}};
}

// Cuts any run of blanks and colons at the end, so a label ending in " :" loses the colon first
// and then the blank. The empty test guards back() when nothing else is in the label.
std::string VersionLabel(const UnitVersion& field) {
    std::string label = LoadText(field.label);
    while (!label.empty() && (label.back() == ' ' || label.back() == ':')) label.pop_back();
    return label;
}

// `before` may be null, for a unit with no earlier reading, but `after` is used untested and must
// be set.
std::string VersionChangeText(const VersionChange& change) {
    const std::string was = change.before ? PrintableField(change.before->value) : "(not read)";
    return VersionLabel(*change.after) + ": " + was + " -> " + PrintableField(change.after->value);
}

// VersionChanges decides which units appear and in what order; unchanged ones it returns get a
// line too, just without the "(changed)" mark.
std::vector<std::string> VersionChangeLines(const UnitVersions& before, const UnitVersions& after) {
    std::vector<std::string> lines;
    for (const VersionChange& change : VersionChanges(before, after))
        lines.push_back(VersionChangeText(change) + (change.changed ? "  (changed)" : ""));
    return lines;
}

}  // namespace fw
