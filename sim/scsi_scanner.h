// The simulated scanner's SCSI side: answers requests as the scanner and the ASPI manager would (all platforms).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "scsi/aspi.h"
#include "sim/sim_config.h"
#include "sim/sim_record.h"
#include "sim/sim_rules.h"

namespace fw {

struct ScsiRequest {
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    std::vector<uint8_t> cdb;      // SRB_CDBLen bytes
    uint32_t bufLen = 0;
    std::vector<uint8_t> dataOut;  // the bytes the host sends (SRB_DIR_OUT)
};

// How a request ends. The manager writes it into the request block when the
// request completes: the data, SRB_TargStat, the sense, then SRB_Status.
struct ScsiReply {
    uint8_t aspiStatus = SS_COMP;
    uint8_t targetStatus = 0;
    std::array<uint8_t, SENSE_LEN> sense{};
    std::vector<uint8_t> dataIn;  // at most SRB_BufLen bytes
    int delayMs = 0;              // time the scanner takes beyond the manager's own
    bool hang = false;            // completes only when aborted
    bool drop = false;            // iSCSI: the connection goes down instead (elsewhere: hang)
    bool storesFirmware = false;  // the final request: the firmware is stored when it completes
    uint8_t bufferId = 0;
    uint16_t face = 0;            // the device (SimRecord::FaceOf)
};

class ScsiScanner {
public:
    ScsiScanner(const SimConfig& config, SimRecord& record);

    // GetASPI32SupportInfo: status in bits 8-15, adapter count in bits 0-7.
    uint32_t SupportInfo();
    // SC_GET_DEV_TYPE: the device type at adapter:target as configured (the
    // manager's own knowledge: nothing reaches the scanner, nothing is
    // recorded); none for an address without a device.
    std::optional<uint8_t> DeviceTypeAt(uint8_t adapter, uint8_t target) const;
    uint8_t AdapterCount() const { return config_.adapterCount; }
    // Runs one request; records it and, for WRITE BUFFER, collects or stores the firmware.
    ScsiReply Execute(const ScsiRequest& request);
    // Called by the manager when a request completes (not when it is aborted).
    void Completed(const ScsiReply& reply);
    // The rule for an iSCSI NOP-Out ping to the device at adapter:target (counted like any event).
    std::optional<SimAction> NopRule(uint8_t adapter, uint8_t target);
    int CompletionDelayMs() const { return config_.completionDelayMs; }
    int AbortDelayMs() const { return config_.abortDelayMs; }

private:
    const SimDevice* DeviceAt(uint8_t adapter, uint8_t target) const;
    // `garble`: a block is kept with its bytes inverted (answered GOOD all the same).
    void Answer(const ScsiRequest& request, SimEvent event, const SimDevice& device, ScsiReply& reply,
                bool garble = false);
    // Mutex held: what the version read of one device answers now.
    std::vector<uint8_t>& VersionsOf(SimRecord::Face face);

    const SimConfig config_;
    SimRecord& record_;
    std::mutex mutex_;
    // Each device's version read, as its own stores have changed it (a device
    // not yet in the map answers `unit_versions`).
    std::map<SimRecord::Face, std::vector<uint8_t>> unitVersions_;
    RuleBook rules_;  // counts kept per device
};

// Where the version read shows the firmware of buffer ID `bufferId` (byte
// offset of its 4-byte field; none for an ID without one).
std::optional<size_t> VersionFieldOf(const SimConfig& config, uint8_t bufferId);

// The version text of a stored image: the four bytes after its first
// "VERSION = " (the simulator's own reading, independent of the loader's);
// nothing when the image holds none.
std::optional<std::vector<uint8_t>> StoredVersionText(const std::vector<uint8_t>& image);

// Fixed-format sense data for CHECK CONDITION.
std::array<uint8_t, SENSE_LEN> SenseBytes(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t flags = 0);

}  // namespace fw
