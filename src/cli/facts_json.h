// The facts every command reports, named once: the program, the firmware file,
// where the scanner is and what its units report, as JSON and as text for
// people (all platforms). docs/json.md names every key. The objects keep
// their keys in the order written (ordered_json): the unit versions read in the
// scanner's order, every object in the order docs/json.md gives.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "about/about_texts.h"
#include "about/unit_versions.h"
#include "core/firmware_image.h"
#include "image/signature.h"
#include "scsi/scsi_link.h"

namespace fw {

// The scanner a command talked to.
struct DeviceFacts {
    std::string link;     // "scsi" or "serial"
    std::string address;  // SCSI: "A:T"
    std::string node;     // SCSI: the device node, when the system has one
    std::string port;     // serial: the port as given
    ScannerIdentity identity;  // SCSI: from INQUIRY; empty over the serial link
};

DeviceFacts ScsiDevice(ScsiTarget at, const std::string& node, const ScannerIdentity& identity);
DeviceFacts SerialDevice(const std::string& port);

// A fixed field of a file or a scanner reply without the blanks and NULs that
// pad it on either side.
std::string Trimmed(const std::string& field);

// {"name", "version", "information", "build"}: build null when not known.
nlohmann::ordered_json ProgramJson(const AboutTexts& texts, const std::string& build);

// {"path", "sha256", "kind", "targetUnit", "scannerName", "unitName",
// "fileVersion", "lowestAddress", "highestAddress", "sumValue", "sumAddress",
// "sumByte", "signature"}: the path made absolute; without an image (a refused
// file) every fact of the image is null, and so is the SHA-256 when it is not
// known, and the signature when it was not checked.
nlohmann::ordered_json FileJson(const std::string& path, const FirmwareImage* image, const std::string& sha256,
                                const SignatureCheck* signature = nullptr);

// `path` made absolute (as given when the system cannot tell).
std::string AbsolutePath(const std::string& path);

// {"link", "address", "node", "port", "vendor", "product", "revision"}: what
// the link does not know is null; the INQUIRY fields trimmed.
nlohmann::ordered_json DeviceJson(const DeviceFacts& device);

// "SCSI 0:3 (/dev/sg2)" or "serial port /dev/ttyS0".
std::string DeviceText(const DeviceFacts& device);

// {"unit": "version", ...} in the scanner's order, or null when the scanner
// did not answer the version read. A field the reply did not hold is null.
nlohmann::ordered_json VersionsJson(const UnitVersions& versions);

// {"line", "text"}: line null for a warning about the whole file.
nlohmann::ordered_json WarningJson(uint64_t line, const std::string& text);

// What the last line of a failed command says; empty texts and line 0 are null.
struct ErrorFacts {
    std::string error;    // the plain explanation, in the command line's words
    int code = 0;         // the exit status
    std::string message;  // the loader's or the scanner's own text, "Caption: text"
    std::string reason;   // the plain cause behind it: the refused line's fault, the models, the ports
    std::string file;     // the file at fault (made absolute)
    uint64_t line = 0;    // 1-based line of that file
};

// {"error", "code", "message", "reason", "file", "line"}: every key always there.
nlohmann::ordered_json ErrorJson(const ErrorFacts& facts);

// The lines on standard error with --json, each {"event": ...}:
// {"event":"message","caption","text","file","line","reason"}: a warning or
// error; file (absolute), line and reason null unless the message is about a
// place in a file.
nlohmann::ordered_json MessageEventJson(const std::string& caption, const std::string& text, const std::string& file = {},
                                uint64_t line = 0, const std::string& reason = {});
// {"event":"note","text"}, {"event":"progress","label","percent"},
// {"event":"countdown","text","seconds"} (the seconds left; 0 once it has run out).
nlohmann::ordered_json NoteEventJson(const std::string& text);
nlohmann::ordered_json ProgressEventJson(const std::string& label, int percent);
nlohmann::ordered_json CountdownEventJson(const std::string& text, int seconds);

// The label a person reads for a unit: the About box's, without " :".
std::string VersionLabel(const UnitVersion& field);

// "label: before -> after" lines for people.
// "Mecha-Control Unit Version: P200 -> 1.23" for one unit.
std::string VersionChangeText(const VersionChange& change);

std::vector<std::string> VersionChangeLines(const UnitVersions& before, const UnitVersions& after);

}  // namespace fw
