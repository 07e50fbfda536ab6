// What a Windows SCSI port says it has on its buses: the reply to
// IOCTL_SCSI_GET_INQUIRY_DATA read as plain bytes (all platforms).
//
// The reply is a SCSI_ADAPTER_BUS_INFO: a bus count, one bus record per bus
// (path), and per bus a chain of SCSI_INQUIRY_DATA records linked by offsets
// from the start of the reply. Reading it needs no Windows header, so the
// walk over untrusted offsets is tested natively; the Windows build checks
// the offsets below against the toolchain's own declarations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fw {

// Byte offsets of the reply's records (the same for 32- and 64-bit Windows).
inline constexpr size_t kBusInfoBusData = 4;           // SCSI_ADAPTER_BUS_INFO.BusData
inline constexpr size_t kBusDataSize = 8;              // sizeof(SCSI_BUS_DATA)
inline constexpr size_t kBusDataUnits = 0;             // .NumberOfLogicalUnits
inline constexpr size_t kBusDataInitiator = 1;         // .InitiatorBusId
inline constexpr size_t kBusDataInquiryOffset = 4;     // .InquiryDataOffset
inline constexpr size_t kUnitPathId = 0;               // SCSI_INQUIRY_DATA.PathId
inline constexpr size_t kUnitTargetId = 1;             // .TargetId
inline constexpr size_t kUnitLun = 2;                  // .Lun
inline constexpr size_t kUnitClaimed = 3;              // .DeviceClaimed
inline constexpr size_t kUnitInquiryLength = 4;        // .InquiryDataLength
inline constexpr size_t kUnitNextOffset = 8;           // .NextInquiryDataOffset
inline constexpr size_t kUnitInquiryData = 12;         // .InquiryData

// The INQUIRY bytes kept per unit: the standard part up to the revision.
inline constexpr size_t kPortInquiryKept = 36;

struct PortUnit {
    uint8_t pathId = 0;
    uint8_t targetId = 0;
    uint8_t lun = 0;
    bool claimed = false;  // a class driver owns it; the port refuses requests to it
    // The start of its INQUIRY data as the port keeps it, cut to what the
    // record and the reply really hold (at most kPortInquiryKept bytes).
    std::vector<uint8_t> inquiry;

    uint8_t DeviceType() const { return inquiry.empty() ? 0x1F : inquiry[0] & 0x1F; }
};

struct PortBus {
    uint8_t initiatorId = 0;
    std::vector<PortUnit> units;  // in the order the port lists them
};

// Reads a reply of `size` bytes. Every offset is checked against `size`; a
// record that does not fit ends its bus's chain, a chain that loops back ends
// where it would repeat itself, an offset into the bus records is not followed, and a bus never yields more units than a bus
// can hold. Units whose PathId differs from their bus's index are dropped.
// A reply too short for its bus records gives the buses that fit.
std::vector<PortBus> ParseAdapterBusInfo(const uint8_t* reply, size_t size);

}  // namespace fw
