// Request blocks and a bounded wait for the simulated scanner's tests (all platforms).
#pragma once

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "scsi/aspi.h"

namespace fw::simtest {

// Builds ASPI request blocks and WRITE BUFFER commands for tests, and waits for a request to
// finish. MakeSrb clears the block first, so fields it does not set are zero. The command bytes
// are copied and must fit CDBByte, but the data buffer is only pointed to and has to live until
// the request completes.
inline SRB_ExecSCSICmd MakeSrb(uint8_t adapter, uint8_t target, std::vector<uint8_t> cdb, uint8_t flags = SRB_DIR_OUT,
                               uint8_t* buffer = nullptr, uint32_t length = 0) {
    SRB_ExecSCSICmd srb;
    std::memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = adapter;
    srb.SRB_Target = target;
    srb.SRB_Flags = flags;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
    std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
    srb.SRB_BufPointer = buffer;
    srb.SRB_BufLen = length;
    return srb;
}

// Offset and length are 24-bit, high byte first, so higher bits are dropped; 0x4000 becomes 00 40
// 00.
inline std::vector<uint8_t> WriteBufferCdb(uint8_t id, uint32_t offset, uint32_t length) {
    return {0x3B, 0x05, id,
            static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset),
            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0};
}

// Polls SRB_Status until it leaves SS_PENDING or `limitMs` passes; returns the status.
inline uint8_t WaitSrb(const SRB_ExecSCSICmd& srb, int limitMs = 2000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (LoadSrbStatus(srb.SRB_Status) == SS_PENDING && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // After a timeout this still returns SS_PENDING, unless the request completed just then.
    return LoadSrbStatus(srb.SRB_Status);
}

}  // namespace fw::simtest
