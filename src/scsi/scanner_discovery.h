// Loading the ASPI manager and searching its buses for the scanner (all platforms).
#pragma once

#include <string>
#include <vector>

#include "scsi/scsi_link.h"

namespace fw {

// What an empty search shows, owned by the main dialog.
inline constexpr const char* kNoTargetDevice = "No Target Device !!";
inline constexpr const char* kScannerErrorCaption = "Scanner Error";

// One device that answered INQUIRY.
struct ScsiDeviceInfo {
    ScsiTarget at;
    uint8_t type = 0;  // peripheral device type (reply byte 0, low 5 bits)
    ScannerIdentity identity;
    bool acceptedScanner = false;  // one that FindScanner would take
    // Found without a command: whether the manager knew the type, and the
    // identity (false: only an INQUIRY, sent once the device is held, tells).
    bool typeKnown = true;  // else type is 0x1F (unknown)
    bool identityKnown = true;
    // Who holds it, when a look found it held by another run (the command line fills it).
    std::string heldBy;
};

// Loads the manager through link.loader unless it is loaded already, then
// sends INQUIRY to IDs 0..7 of every adapter until a scanner of an accepted
// vendor answers. Returns 1 with link.target and link.identity naming it, or 0
// after the failure has been shown: coded messages owned by `owner`, the
// "No Target Device !!" box owned by the main dialog, "Scanner is busy." when
// link.claimScanner refused the scanner found.
int FindScanner(ScsiLink& link, Owner owner);

// FindScanner with what became of it: Step::Manager (the manager could not be
// loaded or is not ready) or Step::Search (no scanner, a request left
// hanging, or the scanner held by another program: Cause::Busy).
Outcome FindScannerOutcome(ScsiLink& link, Owner owner);

// Loads the manager as FindScanner does, then sends INQUIRY to IDs 0..7 of
// every adapter and lists every device that answers. Fails after the coded
// message (owned by `owner`) when the manager cannot be loaded, is not ready
// (Step::Manager) or leaves a request hanging (Step::Search, TimedOut); an
// empty bus is no failure.
Outcome ListScsiDevices(ScsiLink& link, Owner owner, std::vector<ScsiDeviceInfo>& devices);

// Loads the manager as FindScanner does and lists the devices it knows of
// without sending any of them a command, so that a device another program is
// working with is left alone: for every adapter and ID 0..7 the INQUIRY data
// the system kept when it attached the device (storedInquiry), else the
// manager's SC_GET_DEV_TYPE (type only). A manager that does not answer
// SC_GET_DEV_TYPE leaves every address a device of unknown type. Fails as
// ListScsiDevices does when the manager cannot be loaded or is not ready.
Outcome KnownScsiDevices(ScsiLink& link, Owner owner, std::vector<ScsiDeviceInfo>& devices);

// Sends INQUIRY to the one device `device.at` (held by the caller by now) and
// fills its type, identity and whether it is an accepted scanner; also
// link.identity. False when it did not answer with GOOD; `ended`, when given,
// says how the request ended (Cause::TimedOut: not in time, the request aborted).
bool InquireDevice(ScsiLink& link, ScsiDeviceInfo& device, Outcome* ended = nullptr);

// Whether an INQUIRY reply is from a scanner of an accepted vendor.
bool IsAcceptedScanner(const uint8_t* inquiry);

// Unloads the manager if one is loaded; harmless otherwise. A manager that may
// still complete an aborted request is kept loaded for the rest of the run.
void ReleaseAspi(ScsiLink& link);

}  // namespace fw
