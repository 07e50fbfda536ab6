// What a Windows SCSI port says it has on its buses (all platforms).
#include "scsi/passthrough_inquiry.h"

#include <algorithm>
#include <set>

namespace fw {
namespace {

// More units than one bus can address (target IDs x logical units) means the
// chain is broken.
inline constexpr size_t kMaxUnitsPerBus = 128 * 8;

uint32_t ReadU32(const uint8_t* bytes) {
    // Windows is little-endian on every processor it runs on.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::vector<PortBus> ParseAdapterBusInfo(const uint8_t* reply, size_t size) {
    std::vector<PortBus> buses;
    if (reply == nullptr || size < 1) return buses;
    const size_t busCount = reply[0];
    // Unit records follow the bus records; an offset into those is broken.
    const size_t firstUnit = kBusInfoBusData + busCount * kBusDataSize;
    for (size_t index = 0; index < busCount; ++index) {
        const size_t record = kBusInfoBusData + index * kBusDataSize;
        if (record + kBusDataSize > size) break;
        PortBus bus;
        bus.initiatorId = reply[record + kBusDataInitiator];
        std::set<size_t> seen;
        size_t offset = reply[record + kBusDataUnits] == 0 ? 0 : ReadU32(reply + record + kBusDataInquiryOffset);
        while (offset != 0 && bus.units.size() < kMaxUnitsPerBus) {
            if (offset < firstUnit || offset > size || size - offset < kUnitInquiryData) break;
            if (!seen.insert(offset).second) break;
            const uint8_t* unit = reply + offset;
            const size_t claimedLength = ReadU32(unit + kUnitInquiryLength);
            const size_t available = size - offset - kUnitInquiryData;
            PortUnit entry;
            entry.pathId = unit[kUnitPathId];
            entry.targetId = unit[kUnitTargetId];
            entry.lun = unit[kUnitLun];
            entry.claimed = unit[kUnitClaimed] != 0;
            const size_t kept = std::min({claimedLength, available, kPortInquiryKept});
            entry.inquiry.assign(unit + kUnitInquiryData, unit + kUnitInquiryData + kept);
            if (entry.pathId == index) bus.units.push_back(std::move(entry));
            offset = ReadU32(unit + kUnitNextOffset);
        }
        buses.push_back(std::move(bus));
    }
    return buses;
}

}  // namespace fw
