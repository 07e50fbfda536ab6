// SCSI requests through the ASPI manager: the five commands and the wait (all platforms).
#include "scsi/scsi_request.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/deadline.h"

namespace fw {
namespace {

using Clock = std::chrono::steady_clock;

// The manager may finish the request on a thread of its own: it fills the
// target status, the sense and the data before it writes SRB_Status, so
// nothing else of the block is read until the status has been seen non-zero,
// and the fence keeps those reads behind it.
uint8_t ReadStatus(const SRB_ExecSCSICmd& srb) {
    uint8_t status = srb.SRB_Status;
    std::atomic_thread_fence(std::memory_order_acquire);
    return status;
}

// Requests that outlived the link that sent them, each still held by its
// manager. Kept for the rest of the run: nothing may reuse their memory.
void KeepUntilExit(std::vector<std::unique_ptr<RequestSlot>>& slots) {
    static auto* kept = new std::vector<std::unique_ptr<RequestSlot>>();
    for (auto& slot : slots) kept->push_back(std::move(slot));
    slots.clear();
}

// Frees the set-aside requests that their manager has completed meanwhile.
void ForgetCompleted(ScsiLink& link) {
    std::erase_if(link.setAside, [](const std::unique_ptr<RequestSlot>& slot) {
        return ReadStatus(slot->srb) != SS_PENDING;
    });
}

// Clears the slot's block and fills the fields every command shares. The data
// goes through the slot's own buffer: outgoing bytes are copied in, incoming
// bytes are copied out once the request has completed.
SRB_ExecSCSICmd& FillBlock(ScsiLink& link, RequestSlot& slot, uint8_t target, uint8_t cdbLength,
                           uint8_t flags, uint32_t bufferLength, const uint8_t* out) {
    SRB_ExecSCSICmd& srb = slot.srb;
    std::memset(&srb, 0, sizeof srb);
    if (out != nullptr && bufferLength > 0)
        slot.data.assign(out, out + bufferLength);
    else
        slot.data.assign(bufferLength, 0);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = link.target.adapter;
    srb.SRB_Flags = flags;
    srb.SRB_Target = target;
    srb.SRB_Lun = 0;
    srb.SRB_BufLen = bufferLength;
    srb.SRB_BufPointer = bufferLength > 0 ? slot.data.data() : nullptr;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = cdbLength;
    srb.SRB_PostProc = nullptr;
    return srb;
}

ScsiResult Send(ScsiLink& link, std::unique_ptr<RequestSlot>& slot, int64_t timeoutMs) {
    if (!link.entry.sendCommand) {
        // No manager to ask: fail as a manager that did not initialise would.
        link.lastSense = {};
        link.timedOut = false;
        return static_cast<ScsiResult>(0x0100 + SS_FAILED_INIT);
    }
    SRB_ExecSCSICmd& srb = slot->srb;  // stays this request's block even when set aside
    link.entry.sendCommand(&srb);  // its return value tells nothing; SRB_Status does
    const ScsiResult result = WaitForRequest(link, slot, timeoutMs);
    if (link.requestEnded) link.requestEnded(srb, result);
    return result;
}

// Sends the request and, when it succeeded, copies what it read into `in`
// (which a failed request leaves as it was).
ScsiResult SendAndRead(ScsiLink& link, std::unique_ptr<RequestSlot>& slot, uint8_t* in,
                       size_t length) {
    const ScsiResult r = Send(link, slot, link.requestTimeoutMs);
    if (r == 0 && in != nullptr) std::memcpy(in, slot->data.data(), length);
    return r;
}

ScsiResult AbortRequest(ScsiLink& link, std::unique_ptr<RequestSlot>& slot) {
    SRB_Abort& abort = slot->abort;
    std::memset(&abort, 0, sizeof abort);
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = slot->srb.SRB_HaId;
    abort.SRB_ToAbort = &slot->srb;
    link.entry.sendCommand(&abort);
    // Give the manager a moment to let go of the block and its buffer.
    Deadline grace(link.abortGraceMs < 0 ? 0 : link.abortGraceMs);
    while (ReadStatus(slot->srb) == SS_PENDING && !grace.Expired()) {
        link.host.PumpMessages();
        link.host.RestWhilePending(1);
    }
    if (ReadStatus(slot->srb) == SS_PENDING) {
        // The manager still holds the block: it may write into it at any time.
        // Set it aside and carry on with a fresh one.
        link.setAside.push_back(std::move(slot));
        slot = std::make_unique<RequestSlot>();
    }
    link.lastSense = {};
    link.timedOut = true;
    return kScsiTimedOut;
}

}  // namespace

int RestMsWhilePending(int64_t pendingUs) {
    // Most requests end within a fraction of a millisecond: look again at
    // once. Then rest a millisecond at a time, then ten, and once the request
    // is plainly a long one (the scanner storing its firmware, for minutes),
    // 25: a window message still wakes the rest at once.
    if (pendingUs < 200) return 0;
    if (pendingUs < 50'000) return 1;
    if (pendingUs < 1'000'000) return 10;
    return 25;
}

void Pause(ScsiLink& link, int64_t ms) {
    Deadline pause(ms);
    while (!pause.Expired()) {
        link.host.PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ScsiLink::ScsiLink(AspiLoader& aspiLoader, Host& userHost)
    : loader(aspiLoader),
      host(userHost),
      slot6(std::make_unique<RequestSlot>()),
      slot10(std::make_unique<RequestSlot>()) {}

ScsiLink::~ScsiLink() {
    ForgetCompleted(*this);
    if (setAside.empty()) return;
    loader.KeepLoaded();
    KeepUntilExit(setAside);
}

bool RequestOutstanding(ScsiLink& link) {
    ForgetCompleted(link);
    return !link.setAside.empty();
}

ScsiResult WaitForRequest(ScsiLink& link, std::unique_ptr<RequestSlot>& slot, int64_t timeoutMs) {
    link.lastSense = {};
    link.timedOut = false;
    const SRB_ExecSCSICmd& srb = slot->srb;
    Deadline deadline(timeoutMs);
    const Clock::time_point start = Clock::now();
    uint8_t status = ReadStatus(srb);
    while (status == SS_PENDING) {
        if (deadline.Expired()) return AbortRequest(link, slot);
        link.host.PumpMessages();
        status = ReadStatus(srb);
        if (status != SS_PENDING) break;
        const auto pending = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        if (const int rest = RestMsWhilePending(pending.count()); rest > 0)
            link.host.RestWhilePending(rest);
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
    ForgetCompleted(link);
    SRB_ExecSCSICmd& srb = FillBlock(link, *link.slot6, target, 6, SRB_DIR_OUT, 0, nullptr);
    srb.CDBByte[0] = kOpTestUnitReady;
    return Send(link, link.slot6, link.requestTimeoutMs);
}

ScsiResult Inquiry(ScsiLink& link, uint8_t target) {
    ForgetCompleted(link);
    SRB_ExecSCSICmd& srb =
        FillBlock(link, *link.slot6, target, 6, SRB_DIR_IN, kInquiryLength, nullptr);
    srb.CDBByte[0] = kOpInquiry;
    srb.CDBByte[4] = static_cast<uint8_t>(kInquiryLength);
    return SendAndRead(link, link.slot6, link.inquiryData, kInquiryLength);
}

ScsiResult SetWindow(ScsiLink& link, uint8_t target) {
    ForgetCompleted(link);
    SRB_ExecSCSICmd& srb = FillBlock(link, *link.slot10, target, 10, SRB_DIR_OUT, 0, nullptr);
    srb.CDBByte[0] = kOpSetWindow;
    return Send(link, link.slot10, link.requestTimeoutMs);
}

ScsiResult WriteMicrocode(ScsiLink& link, uint8_t target, uint32_t length,
                          const uint8_t* data, uint32_t offset, uint8_t bufferId) {
    return WriteMicrocode(link, target, length, data, offset, bufferId, link.requestTimeoutMs);
}

ScsiResult WriteMicrocode(ScsiLink& link, uint8_t target, uint32_t length,
                          const uint8_t* data, uint32_t offset, uint8_t bufferId,
                          int64_t timeoutMs) {
    ForgetCompleted(link);
    // Only the low 24 bits of the length are sent; no more is handed over.
    length &= 0xFFFFFF;
    SRB_ExecSCSICmd& srb = FillBlock(link, *link.slot10, target, 10, SRB_DIR_OUT, length, data);
    srb.CDBByte[0] = kOpWriteBuffer;
    srb.CDBByte[1] = kWriteBufferDownloadAndSave;
    srb.CDBByte[2] = bufferId;
    srb.CDBByte[3] = static_cast<uint8_t>(offset >> 16);
    srb.CDBByte[4] = static_cast<uint8_t>(offset >> 8);
    srb.CDBByte[5] = static_cast<uint8_t>(offset);
    srb.CDBByte[6] = static_cast<uint8_t>(length >> 16);
    srb.CDBByte[7] = static_cast<uint8_t>(length >> 8);
    srb.CDBByte[8] = static_cast<uint8_t>(length);
    return Send(link, link.slot10, timeoutMs);
}

ScsiResult ReadUnitVersions(ScsiLink& link, uint8_t target, uint8_t length, uint8_t* buffer) {
    ForgetCompleted(link);
    SRB_ExecSCSICmd& srb = FillBlock(link, *link.slot10, target, 10, SRB_DIR_IN, length, nullptr);
    srb.CDBByte[0] = kOpReadUnitVersions;
    srb.CDBByte[2] = kUnitVersionsPage;
    srb.CDBByte[8] = length;
    return SendAndRead(link, link.slot10, buffer, length);
}

}  // namespace fw
