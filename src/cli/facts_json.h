// The facts every command reports, named once: where the scanner is and what
// its units report, as JSON and as text for people (all platforms).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "about/unit_versions.h"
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

// {"link", "address", "node", "port", "vendor", "product", "revision"}: what
// the link does not know is null.
nlohmann::json DeviceJson(const DeviceFacts& device);

// "SCSI 0:3 (/dev/sg2)" or "serial port /dev/ttyS0".
std::string DeviceText(const DeviceFacts& device);

// {"unit": "version", ...} in the scanner's order, or null when the scanner
// did not answer the version read. A field the reply did not hold is null.
nlohmann::json VersionsJson(const UnitVersions& versions);

// The label a person reads for a unit: the About box's, without " :".
std::string VersionLabel(const UnitVersion& field);

// "label: before -> after" lines for people.
std::vector<std::string> VersionChangeLines(const UnitVersions& before, const UnitVersions& after);

}  // namespace fw
