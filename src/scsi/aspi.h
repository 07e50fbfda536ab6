// The ASPI for Win32 request block and the seam to an ASPI manager (all platforms).
//
// The block is declared here, byte-packed and layout-compatible with the
// manager's SRB_ExecSCSICmd: pointer fields make the 64-bit layout longer than
// the 32-bit one, and the offsets below are checked for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "scsi/scsi_codes.h"

namespace fw {

#pragma pack(push, 1)
struct SRB_ExecSCSICmd {
    uint8_t SRB_Cmd;
    volatile uint8_t SRB_Status;  // written by the manager when the request ends
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    uint8_t SRB_Target;
    uint8_t SRB_Lun;
    uint16_t SRB_Rsvd1;
    uint32_t SRB_BufLen;
    uint8_t* SRB_BufPointer;
    uint8_t SRB_SenseLen;
    uint8_t SRB_CDBLen;
    uint8_t SRB_HaStat;
    uint8_t SRB_TargStat;
    void* SRB_PostProc;
    uint8_t SRB_Rsvd2[20];
    uint8_t CDBByte[16];
    uint8_t SenseArea[SENSE_LEN + 2];
};

struct SRB_Abort {
    uint8_t SRB_Cmd;
    volatile uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    void* SRB_ToAbort;
};

// SC_GET_DEV_TYPE: the peripheral device type at an address, as the manager
// found it when it started; no command goes to the device. SS_COMP with the
// type, SS_NO_DEVICE, or SS_INVALID_HA.
struct SRB_GDEVBlock {
    uint8_t SRB_Cmd;
    volatile uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    uint8_t SRB_Target;
    uint8_t SRB_Lun;
    uint8_t SRB_DeviceType;
    uint8_t SRB_Rsvd1;
};

// Every request block starts with this header; a manager reads SRB_Cmd first.
struct SRB_Header {
    uint8_t SRB_Cmd;
    volatile uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
};
#pragma pack(pop)

static_assert(offsetof(SRB_ExecSCSICmd, SRB_Target) == 8);
static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == 10);
static_assert(sizeof(SRB_GDEVBlock) == 12);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Rsvd2) == 20 + 2 * sizeof(void*));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 20);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_TargStat) == 23);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 24);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 48);
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 64);
static_assert(sizeof(SRB_ExecSCSICmd) == 80);
static_assert(sizeof(SRB_Abort) == 12);
#else
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 24);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_TargStat) == 27);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 28);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 56);
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 72);
static_assert(sizeof(SRB_ExecSCSICmd) == 88);
static_assert(sizeof(SRB_Abort) == 16);
#endif

// SRB_Status is the one field of a request block that two threads share: the
// manager stores it last, after the data, target status and sense, and the
// caller loads it before it reads those. Atomic, with release and acquire
// order; the field stays a plain byte, as the manager's layout has it.
inline uint8_t LoadSrbStatus(const volatile uint8_t& status) { return __atomic_load_n(&status, __ATOMIC_ACQUIRE); }
inline void StoreSrbStatus(volatile uint8_t& status, uint8_t value) {
    __atomic_store_n(&status, value, __ATOMIC_RELEASE);
}

// The two entry points of a loaded ASPI manager.
//  - getSupportInfo: bits 8-15 a status (0x01 ready), bits 0-7 the adapter count.
//  - sendCommand: takes the address of a request block (an SRB_ExecSCSICmd or an
//    SRB_Abort); returns at once. The manager completes an execute request
//    later, possibly from another thread, by writing SRB_Status (and, for
//    CHECK CONDITION, SRB_TargStat 2 and the SenseArea); until then SRB_Status
//    stays SS_PENDING. Its return value is not examined.
//
// The managers of this program add what an installed WNASPI32.DLL does not have:
//  - storedInquiry: the first 36 bytes of the INQUIRY data the system read
//    when it attached the device at adapter:target (the port driver's, or the
//    kernel's), without a command to the device; false when none is kept;
//  - sendCommandWithin: sendCommand with the request's own time limit (ms,
//    negative: none), handed to the transport, which gives the request back a
//    little after it;
//  - longestRequestMs: the longest limit the transport can be given (0: it
//    takes no limit, and waits as long as the request takes).
struct AspiEntryPoints {
    std::function<uint32_t()> getSupportInfo;
    std::function<uint32_t(void* srb)> sendCommand;
    std::function<bool(uint8_t adapter, uint8_t target, uint8_t* inquiry36)> storedInquiry;
    std::function<uint32_t(void* srb, int64_t limitMs)> sendCommandWithin;
    int64_t longestRequestMs = 0;
};

// How much later than the request's own limit the transport gives it back: the
// caller's wait ends first and aborts it, then the transport lets go of it.
inline constexpr int64_t kTransportLimitMarginMs = 5000;

// The limit a transport is given for a request whose own limit is `limitMs`
// (negative: none), at most `longestMs`.
inline int64_t TransportLimitMs(int64_t limitMs, int64_t longestMs) {
    if (limitMs < 0 || limitMs > longestMs - kTransportLimitMarginMs) return longestMs;
    return limitMs + kTransportLimitMarginMs;
}

// Where an ASPI manager comes from: WNASPI32.DLL or the built-in pass-through
// manager on Windows, the simulated scanner in-process, or SG_IO on Linux.
// One request block with what the manager may touch while the request is
// pending: the data it sends or fills and the block that aborts it. Held on the
// heap so that a request the manager has not let go of can be set aside, never
// reused or freed, while the link carries on with a fresh slot.
struct RequestSlot {
    SRB_ExecSCSICmd srb{};
    SRB_Abort abort{};
    std::vector<uint8_t> data;
};

class AspiLoader {
public:
    // NoAccess: the manager's devices exist but this user may not open them
    // (nothing stays loaded, as with NoLibrary).
    enum class LoadResult { Loaded, NoLibrary, NoSupportInfo, NoSendCommand, NoAccess };

    // Frees the kept requests (KeepOutstanding) that their manager has
    // completed; one it still holds is let go without being freed, since a
    // manager that stays loaded may still write into it.
    virtual ~AspiLoader();
    // Loads the manager and fills `entry`. A library that lacks an entry point
    // stays loaded (Unload releases it).
    virtual LoadResult Load(AspiEntryPoints& entry) = 0;
    // Releases the manager; harmless when none is loaded.
    virtual void Unload() = 0;
    // A request that the manager has not completed may still be written into:
    // from now on Unload and the loader's end leave the manager loaded (it
    // goes with the process), and Load hands out the same one again.
    virtual void KeepLoaded() {}

    // Takes the requests of a link that ends while its manager still holds
    // them, and keeps the manager loaded: they stay untouched for as long as
    // the loader lives.
    void KeepOutstanding(std::vector<std::unique_ptr<RequestSlot>> requests);

protected:
    // Frees every kept request: for a loader whose manager has ended with it
    // and so can write into none of them any more.
    void FreeOutstanding() { outstanding_.clear(); }

private:
    std::vector<std::unique_ptr<RequestSlot>> outstanding_;
};

inline AspiLoader::~AspiLoader() {
    for (std::unique_ptr<RequestSlot>& slot : outstanding_)
        if (LoadSrbStatus(slot->srb.SRB_Status) == SS_PENDING) (void)slot.release();
}

inline void AspiLoader::KeepOutstanding(std::vector<std::unique_ptr<RequestSlot>> requests) {
    KeepLoaded();
    std::erase_if(outstanding_, [](const std::unique_ptr<RequestSlot>& slot) {
        return LoadSrbStatus(slot->srb.SRB_Status) != SS_PENDING;
    });
    for (std::unique_ptr<RequestSlot>& slot : requests) outstanding_.push_back(std::move(slot));
}

}  // namespace fw
