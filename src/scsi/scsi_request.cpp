// SCSI requests through the ASPI manager: the five commands and the wait (all platforms).
#include "scsi/scsi_request.h"

#include <atomic>
#include <cstring>

#include "core/deadline.h"

namespace fw {
namespace {

inline constexpr uint8_t kOpTestUnitReady = 0x00;
inline constexpr uint8_t kOpInquiry = 0x12;
inline constexpr uint8_t kOpSetWindow = 0x24;
inline constexpr uint8_t kOpWriteBuffer = 0x3B;
inline constexpr uint8_t kOpReadUnitVersions = 0xE0;
inline constexpr uint8_t kWriteBufferDownloadAndSave = 0x05;
inline constexpr uint8_t kUnitVersionsPage = 0x83;

// The manager may finish the request on a thread of its own: it fills the
// target status, the sense and the data before it writes SRB_Status, so
// nothing else of the block is read until the status has been seen non-zero,
// and the fence keeps those reads behind it.
uint8_t ReadStatus(const SRB_ExecSCSICmd& srb) {
    uint8_t status = srb.SRB_Status;
    std::atomic_thread_fence(std::memory_order_acquire);
    return status;
}

void ClearBlock(void* block, size_t size) { std::memset(block, 0, size); }

void FillBlock(ScsiLink& link, SRB_ExecSCSICmd& srb, uint8_t target, uint8_t cdbLength,
               uint8_t flags, uint32_t bufferLength, uint8_t* buffer) {
    ClearBlock(&srb, sizeof srb);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = link.target.adapter;
    srb.SRB_Flags = flags;
    srb.SRB_Target = target;
    srb.SRB_Lun = 0;
    srb.SRB_BufLen = bufferLength;
    srb.SRB_BufPointer = buffer;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = cdbLength;
    srb.SRB_PostProc = nullptr;
}

ScsiResult Send(ScsiLink& link, SRB_ExecSCSICmd& srb, int64_t timeoutMs) {
    if (!link.entry.sendCommand) {
        // No manager to ask: fail as a manager that did not initialise would.
        link.lastSense = {};
        link.timedOut = false;
        return static_cast<ScsiResult>(0x0100 + SS_FAILED_INIT);
    }
    link.entry.sendCommand(&srb);  // its return value tells nothing; SRB_Status does
    const ScsiResult result = WaitForRequest(link, srb, timeoutMs);
    if (link.requestEnded) link.requestEnded(srb, result);
    return result;
}

ScsiResult AbortRequest(ScsiLink& link, SRB_ExecSCSICmd& srb) {
    ClearBlock(&link.abortBlock, sizeof link.abortBlock);
    link.abortBlock.SRB_Cmd = SC_ABORT_SRB;
    link.abortBlock.SRB_HaId = srb.SRB_HaId;
    link.abortBlock.SRB_ToAbort = &srb;
    link.entry.sendCommand(&link.abortBlock);
    // Give the manager a moment to let go of the block and its buffer before
    // the caller reuses them.
    Deadline grace(link.abortGraceMs < 0 ? 0 : link.abortGraceMs);
    while (ReadStatus(srb) == SS_PENDING && !grace.Expired()) link.host.PumpMessages();
    link.lastSense = {};
    link.timedOut = true;
    return kScsiTimedOut;
}

}  // namespace

ScsiResult WaitForRequest(ScsiLink& link, SRB_ExecSCSICmd& srb, int64_t timeoutMs) {
    link.lastSense = {};
    link.timedOut = false;
    Deadline deadline(timeoutMs);
    uint8_t status = ReadStatus(srb);
    while (status == SS_PENDING) {
        if (deadline.Expired()) return AbortRequest(link, srb);
        link.host.PumpMessages();
        status = ReadStatus(srb);
    }
    if (srb.SRB_TargStat == kTargetCheckCondition) {
        const uint8_t flags = srb.SenseArea[2];
        link.lastSense.eom = static_cast<uint8_t>(flags & 0x40);
        link.lastSense.ili = static_cast<uint8_t>(flags & 0x20);
        link.lastSense.key = static_cast<uint8_t>(flags & 0x0F);
        link.lastSense.asc = srb.SenseArea[12];
        link.lastSense.ascq = srb.SenseArea[13];
        return static_cast<ScsiResult>(kScsiCheckCondition + status);
    }
    if (status == SS_COMP) return srb.SRB_TargStat;
    return static_cast<ScsiResult>(0x0100 + status);
}

ScsiResult TestUnitReady(ScsiLink& link, uint8_t target) {
    SRB_ExecSCSICmd& srb = link.requestBlock6;
    FillBlock(link, srb, target, 6, SRB_DIR_OUT, 0, nullptr);
    srb.CDBByte[0] = kOpTestUnitReady;
    return Send(link, srb, link.requestTimeoutMs);
}

ScsiResult Inquiry(ScsiLink& link, uint8_t target) {
    SRB_ExecSCSICmd& srb = link.requestBlock6;
    FillBlock(link, srb, target, 6, SRB_DIR_IN, kInquiryLength, link.inquiryData);
    srb.CDBByte[0] = kOpInquiry;
    srb.CDBByte[4] = static_cast<uint8_t>(kInquiryLength);
    return Send(link, srb, link.requestTimeoutMs);
}

ScsiResult SetWindow(ScsiLink& link, uint8_t target) {
    SRB_ExecSCSICmd& srb = link.requestBlock10;
    FillBlock(link, srb, target, 10, SRB_DIR_OUT, 0, nullptr);
    srb.CDBByte[0] = kOpSetWindow;
    return Send(link, srb, link.requestTimeoutMs);
}

ScsiResult WriteMicrocode(ScsiLink& link, uint8_t target, uint32_t length,
                          const uint8_t* data, uint32_t offset, uint8_t bufferId) {
    return WriteMicrocode(link, target, length, data, offset, bufferId, link.requestTimeoutMs);
}

ScsiResult WriteMicrocode(ScsiLink& link, uint8_t target, uint32_t length,
                          const uint8_t* data, uint32_t offset, uint8_t bufferId,
                          int64_t timeoutMs) {
    SRB_ExecSCSICmd& srb = link.requestBlock10;
    // The manager only reads an outgoing buffer; the block's field is not const.
    FillBlock(link, srb, target, 10, SRB_DIR_OUT, length, const_cast<uint8_t*>(data));
    srb.CDBByte[0] = kOpWriteBuffer;
    srb.CDBByte[1] = kWriteBufferDownloadAndSave;
    srb.CDBByte[2] = bufferId;
    srb.CDBByte[3] = static_cast<uint8_t>(offset >> 16);
    srb.CDBByte[4] = static_cast<uint8_t>(offset >> 8);
    srb.CDBByte[5] = static_cast<uint8_t>(offset);
    srb.CDBByte[6] = static_cast<uint8_t>(length >> 16);
    srb.CDBByte[7] = static_cast<uint8_t>(length >> 8);
    srb.CDBByte[8] = static_cast<uint8_t>(length);
    return Send(link, srb, timeoutMs);
}

ScsiResult ReadUnitVersions(ScsiLink& link, uint8_t target, uint8_t length, uint8_t* buffer) {
    SRB_ExecSCSICmd& srb = link.requestBlock10;
    FillBlock(link, srb, target, 10, SRB_DIR_IN, length, buffer);
    srb.CDBByte[0] = kOpReadUnitVersions;
    srb.CDBByte[2] = kUnitVersionsPage;
    srb.CDBByte[8] = length;
    return Send(link, srb, link.requestTimeoutMs);
}

}  // namespace fw
