// Loading the ASPI manager and searching its buses for the scanner (all platforms).
#include "scsi/scanner_discovery.h"

#include <cstring>
#include <utility>

#include "core/interrupt.h"
#include "scsi/scanner_messages.h"
#include "scsi/scsi_request.h"

namespace fw {
namespace {

// Compared as whole 8-character texts, case and trailing blanks included.
constexpr const char* kAcceptedVendors[] = {"Q.L.Z.  ", "TORVANEX", "MELOX   "};

inline constexpr uint8_t kScannerDeviceType = 6;
inline constexpr uint8_t kTargetIds = 8;
inline constexpr uint8_t kReadyStatus = 0x01;

void CopyIdentity(ScannerIdentity& identity, const uint8_t* reply) {
    std::memcpy(identity.vendor, reply + 8, 8);
    identity.vendor[8] = '\0';
    std::memcpy(identity.product, reply + 16, 16);
    identity.product[16] = '\0';
    std::memcpy(identity.revision, reply + 32, 4);
    identity.revision[4] = '\0';
}

bool IsAcceptedVendor(const char* vendor) {
    for (const char* accepted : kAcceptedVendors)
        if (std::memcmp(vendor, accepted, 8) == 0) return true;
    return false;
}

// Why the manager cannot be used: the own code to report and the cause.
struct LoadFailure {
    uint8_t code = 0;  // 0: the entry points are usable
    Cause cause = Cause::None;
};

LoadFailure LoadAspi(ScsiLink& link) {
    if (link.entryPointsReady) return {};
    // A library left loaded without its entry points is loaded afresh.
    ReleaseAspi(link);
    AspiEntryPoints entry;
    const AspiLoader::LoadResult result = link.loader.Load(entry);
    if (result == AspiLoader::LoadResult::NoLibrary) return {kNoLibrary, Cause::NoLibrary};
    if (result == AspiLoader::LoadResult::NoAccess) return {kNoAccessRights, Cause::NoAccess};
    link.libraryLoaded = true;
    if (result == AspiLoader::LoadResult::NoSupportInfo || !entry.getSupportInfo)
        return {kNoSupportInfo, Cause::NoEntryPoint};
    if (result == AspiLoader::LoadResult::NoSendCommand || !entry.sendCommand)
        return {kNoSendCommand, Cause::NoEntryPoint};
    link.entry = std::move(entry);
    link.entryPointsReady = true;
    return {};
}

// What the walk over the buses makes of one device that answered INQUIRY.
enum class Visit { Next, Stop };
enum class Walk { Stopped, Done, Failed };

struct WalkEnd {
    Walk walk = Walk::Done;
    Outcome outcome;  // of a failed walk
};

// Loads the manager and sends INQUIRY to IDs 0..7 of every adapter, calling
// `visit` for each device that answers, with link.target and link.identity
// naming it. Failed after the coded message.
template <typename Visitor>
WalkEnd WalkBuses(ScsiLink& link, Owner owner, Visitor visit) {
    if (const LoadFailure failure = LoadAspi(link); failure.code != 0) {
        ReportScannerError(link.host, owner, kOwnCodeKey, 0x00, failure.code);
        return {Walk::Failed, Failed(Step::Manager, failure.cause)};
    }
    const uint32_t support = link.entry.getSupportInfo();
    if (((support >> 8) & 0xFF) != kReadyStatus) {
        ReportScannerError(link.host, owner, kOwnCodeKey, 0x00, kAspiNotReady);
        Outcome notReady = Failed(Step::Manager, Cause::ManagerNotReady);
        notReady.status = static_cast<uint8_t>(support >> 8);
        return {Walk::Failed, notReady};
    }
    const uint32_t adapters = support & 0xFF;
    for (uint32_t adapter = 0; adapter < adapters; ++adapter) {
        link.target.adapter = static_cast<uint8_t>(adapter);
        for (uint8_t id = 0; id < kTargetIds; ++id) {
            const Outcome reply = SendRequest(link, InquiryCommand(link, id));
            if (reply.cause == Cause::Stopped || InterruptRequested())
                return {Walk::Failed, Failed(Step::Search, Cause::Stopped)};
            if (reply.cause == Cause::TimedOut) {
                // A manager that leaves one request hanging would leave every
                // other one hanging too: stop instead of waiting for each ID.
                ReportScannerError(link.host, owner, kOwnCodeKey, 0x00, kNoAnswerInTime);
                return {Walk::Failed, Failed(Step::Search, Cause::TimedOut)};
            }
            if (reply.Ok()) {
                CopyIdentity(link.identity, link.inquiryData);
                // The target is named only for the device the walk stops at.
                const uint8_t kept = link.target.target;
                link.target.target = id;
                if (visit() == Visit::Stop) return {Walk::Stopped, {}};
                link.target.target = kept;
            } else if (reply.cause == Cause::Transport &&
                       (reply.srbStatus == SS_INVALID_HA || reply.srbStatus == SS_FAILED_INIT)) {
                break;  // this adapter is of no use; try the next
            }
        }
    }
    return {Walk::Done, {}};
}

}  // namespace

bool IsAcceptedScanner(const uint8_t* inquiry) {
    return (inquiry[0] & 0x1F) == kScannerDeviceType && IsAcceptedVendor(reinterpret_cast<const char*>(inquiry + 8));
}

Outcome FindScannerOutcome(ScsiLink& link, Owner owner) {
    const WalkEnd end = WalkBuses(link, owner, [&link] {
        return IsAcceptedScanner(link.inquiryData) ? Visit::Stop : Visit::Next;
    });
    if (end.walk == Walk::Stopped) {
        if (!link.claimScanner || link.claimScanner(link.target)) return {};
        ReportScannerError(link.host, owner, kOwnCodeKey, 0x00, kScannerBusy);
        return Failed(Step::Search, Cause::Busy);
    }
    if (end.walk == Walk::Failed) return end.outcome;
    link.host.ShowWarning(kNoTargetDevice, kScannerErrorCaption, Owner::MainDialog, false);
    return Failed(Step::Search, Cause::NoScanner);
}

int FindScanner(ScsiLink& link, Owner owner) { return FindScannerOutcome(link, owner).Ok() ? 1 : 0; }

Outcome ListScsiDevices(ScsiLink& link, Owner owner, std::vector<ScsiDeviceInfo>& devices) {
    devices.clear();
    return WalkBuses(link, owner, [&] {
        ScsiDeviceInfo device;
        device.at = link.target;
        device.type = static_cast<uint8_t>(link.inquiryData[0] & 0x1F);
        device.identity = link.identity;
        device.acceptedScanner = IsAcceptedScanner(link.inquiryData);
        devices.push_back(device);
        return Visit::Next;
    }).outcome;
}

namespace {

// What the manager says of one address without asking the device.
enum class Known { Device, None, NextAdapter };

Known AskManager(ScsiLink& link, ScsiTarget at, ScsiDeviceInfo& device) {
    device = ScsiDeviceInfo{};
    device.at = at;
    uint8_t stored[kInquiryLength] = {};
    if (link.entry.storedInquiry && link.entry.storedInquiry(at.adapter, at.target, stored)) {
        device.type = static_cast<uint8_t>(stored[0] & 0x1F);
        CopyIdentity(device.identity, stored);
        device.acceptedScanner = IsAcceptedScanner(stored);
        return Known::Device;
    }
    device.identityKnown = false;
    SRB_GDEVBlock query{};
    query.SRB_Cmd = SC_GET_DEV_TYPE;
    query.SRB_HaId = at.adapter;
    query.SRB_Target = at.target;
    link.entry.sendCommand(&query);
    switch (LoadSrbStatus(query.SRB_Status)) {
        case SS_COMP: device.type = static_cast<uint8_t>(query.SRB_DeviceType & 0x1F); return Known::Device;
        case SS_NO_DEVICE: return Known::None;
        case SS_INVALID_HA:
        case SS_FAILED_INIT: return Known::NextAdapter;
        default:
            // A manager without the query: only an INQUIRY, once held, can tell.
            device.typeKnown = false;
            device.type = 0x1F;
            return Known::Device;
    }
}

}  // namespace

Outcome KnownScsiDevices(ScsiLink& link, Owner owner, std::vector<ScsiDeviceInfo>& devices) {
    devices.clear();
    if (const LoadFailure failure = LoadAspi(link); failure.code != 0) {
        ReportScannerError(link.host, owner, kOwnCodeKey, 0x00, failure.code);
        return Failed(Step::Manager, failure.cause);
    }
    const uint32_t support = link.entry.getSupportInfo();
    if (((support >> 8) & 0xFF) != kReadyStatus) {
        ReportScannerError(link.host, owner, kOwnCodeKey, 0x00, kAspiNotReady);
        Outcome notReady = Failed(Step::Manager, Cause::ManagerNotReady);
        notReady.status = static_cast<uint8_t>(support >> 8);
        return notReady;
    }
    const uint32_t adapters = support & 0xFF;
    for (uint32_t adapter = 0; adapter < adapters; ++adapter) {
        for (uint8_t id = 0; id < kTargetIds; ++id) {
            ScsiDeviceInfo device;
            const Known known = AskManager(link, ScsiTarget{static_cast<uint8_t>(adapter), id}, device);
            if (known == Known::NextAdapter) break;
            if (known == Known::Device) devices.push_back(device);
        }
    }
    return {};
}

bool InquireDevice(ScsiLink& link, ScsiDeviceInfo& device, Outcome* ended) {
    link.target = device.at;
    const Outcome reply = SendRequest(link, InquiryCommand(link, device.at.target));
    if (ended) *ended = reply;
    if (!reply.Ok()) return false;
    CopyIdentity(link.identity, link.inquiryData);
    device.identity = link.identity;
    device.type = static_cast<uint8_t>(link.inquiryData[0] & 0x1F);
    device.acceptedScanner = IsAcceptedScanner(link.inquiryData);
    device.typeKnown = true;
    device.identityKnown = true;
    return true;
}

void ReleaseAspi(ScsiLink& link) {
    // A manager that may still write into an aborted request stays loaded.
    if (RequestOutstanding(link)) link.loader.KeepLoaded();
    if (link.libraryLoaded) link.loader.Unload();
    link.libraryLoaded = false;
    link.entryPointsReady = false;
    link.entry = AspiEntryPoints{};
}

}  // namespace fw
