// SCSI requests through the ASPI manager: one request call, the five commands and the wait (all platforms).
#include "scsi/scsi_request.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/deadline.h"
#include "core/interrupt.h"

namespace fw {
namespace {

using Clock = std::chrono::steady_clock;

// The manager may finish the request on a thread of its own: it fills the
// target status, the sense and the data before it writes SRB_Status, so
// nothing else of the block is read until the status has been seen non-zero.
uint8_t ReadStatus(const SRB_ExecSCSICmd& srb) { return LoadSrbStatus(srb.SRB_Status); }

// Frees the set-aside requests that their manager has completed meanwhile.
void ForgetCompleted(ScsiLink& link) {
    std::erase_if(link.setAside, [](const std::unique_ptr<RequestSlot>& slot) {
        return ReadStatus(slot->srb) != SS_PENDING;
    });
}

// Clears the slot's block and fills it from the request. The data goes
// through the slot's own buffer: outgoing bytes are copied in, incoming bytes
// are copied out once the request has completed.
void FillBlock(ScsiLink& link, RequestSlot& slot, const ScsiCommand& request) {
    SRB_ExecSCSICmd& srb = slot.srb;
    std::memset(&srb, 0, sizeof srb);
    if (request.out != nullptr && request.length > 0)
        slot.data.assign(request.out, request.out + request.length);
    else
        slot.data.assign(request.length, 0);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = link.target.adapter;
    srb.SRB_Flags = request.direction;
    srb.SRB_Target = request.target;
    srb.SRB_Lun = 0;
    srb.SRB_BufLen = request.length;
    srb.SRB_BufPointer = request.length > 0 ? slot.data.data() : nullptr;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = request.cdb.length;
    srb.SRB_PostProc = nullptr;
    std::memcpy(srb.CDBByte, request.cdb.bytes, sizeof srb.CDBByte);
}

// A request that was aborted, or (Stopped) not sent at all: SS_ABORTED.
Outcome Aborted(Step step, Cause cause) {
    Outcome outcome = Failed(step, cause);
    outcome.srbStatus = SS_ABORTED;
    return outcome;
}

// What a request that its manager has completed (`srbStatus` no longer
// SS_PENDING) came to.
Outcome CompletedOutcome(Step step, const SRB_ExecSCSICmd& srb, uint8_t srbStatus) {
    Outcome outcome;
    outcome.srbStatus = srbStatus;
    outcome.hostStatus = srb.SRB_HaStat;
    outcome.status = srb.SRB_TargStat;
    if (srb.SRB_TargStat == kTargetCheckCondition) {
        const uint8_t flags = srb.SenseArea[2];
        outcome.cause = Cause::CheckCondition;
        outcome.sense.eom = static_cast<uint8_t>(flags & 0x40);
        outcome.sense.ili = static_cast<uint8_t>(flags & 0x20);
        outcome.sense.key = static_cast<uint8_t>(flags & 0x0F);
        outcome.sense.asc = srb.SenseArea[12];
        outcome.sense.ascq = srb.SenseArea[13];
    } else if (srbStatus != SS_COMP) {
        outcome.cause = Cause::Transport;
        outcome.status = srbStatus;
    } else if (TargetStatusDone(srb.SRB_TargStat)) {
        return outcome;
    } else {
        outcome.cause = srb.SRB_TargStat == kTargetBusy ? Cause::Busy : Cause::TargetStatus;
    }
    outcome.step = step;
    return outcome;
}

// Aborts the slot's pending request: it got no answer in time, or (`stopped`)
// a stop was requested.
Outcome AbortRequest(ScsiLink& link, std::unique_ptr<RequestSlot>& slot, Step step, bool stopped) {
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
    return Aborted(step, stopped ? Cause::Stopped : Cause::TimedOut);
}

}  // namespace

int RestMsWhilePending(int64_t pendingUs) {
    // Most requests end within a fraction of a millisecond: look again at
    // once. Then rest a millisecond at a time, then ten, and once the request
    // is plainly a long one (the scanner storing its firmware, for minutes),
    // 100: a stop is still seen within a tenth of a second, and a window
    // message still wakes the rest at once. Each look costs a wake-up of the
    // thread, which 32 devices storing at once would pay over a thousand
    // times a second at 25.
    if (pendingUs < 200) return 0;
    if (pendingUs < 50'000) return 1;
    if (pendingUs < 1'000'000) return 10;
    return 100;
}

void Pause(ScsiLink& link, int64_t ms) {
    Deadline pause(ms);
    while (!pause.Expired() && !InterruptRequested()) {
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
    // Requests that outlive the link, each still held by its manager, go to
    // the run's loader: nothing may reuse their memory while it lives.
    ForgetCompleted(*this);
    if (!setAside.empty()) loader.KeepOutstanding(std::move(setAside));
}

bool RequestOutstanding(ScsiLink& link) {
    ForgetCompleted(link);
    return !link.setAside.empty();
}

ScsiResult ResultOf(const Outcome& outcome) {
    if (outcome.Ok()) return 0;
    switch (outcome.cause) {
        case Cause::TimedOut:
        case Cause::Stopped:
            return kScsiTimedOut;
        case Cause::CheckCondition:
            return static_cast<ScsiResult>(kScsiCheckCondition + outcome.srbStatus);
        case Cause::Busy:
        case Cause::TargetStatus:
            return outcome.status;
        default:
            return static_cast<ScsiResult>(0x0100 + outcome.srbStatus);
    }
}

Outcome WaitForRequest(ScsiLink& link, std::unique_ptr<RequestSlot>& slot, Step step,
                       int64_t timeoutMs, bool waitThroughStop) {
    const SRB_ExecSCSICmd& srb = slot->srb;
    Deadline deadline(timeoutMs);
    const Clock::time_point start = Clock::now();
    uint8_t status = ReadStatus(srb);
    while (status == SS_PENDING) {
        if (deadline.Expired()) return AbortRequest(link, slot, step, false);
        if (!waitThroughStop && InterruptRequested()) return AbortRequest(link, slot, step, true);
        link.host.PumpMessages();
        status = ReadStatus(srb);
        if (status != SS_PENDING) break;
        const auto pending = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        if (const int rest = RestMsWhilePending(pending.count()); rest > 0)
            link.host.RestWhilePending(rest);
        status = ReadStatus(srb);
    }
    return CompletedOutcome(step, srb, status);
}

Outcome SendRequest(ScsiLink& link, const ScsiCommand& request) {
    ForgetCompleted(link);
    std::unique_ptr<RequestSlot>& slot = request.cdb.length <= 6 ? link.slot6 : link.slot10;
    FillBlock(link, *slot, request);
    if (InterruptRequested()) {
        // Nothing new is asked of the scanner once a stop was requested.
        return Aborted(request.step, Cause::Stopped);
    }
    if (!link.entry.sendCommand) {
        // No manager to ask: fail as a manager that did not initialise would.
        Outcome failed = Failed(request.step, Cause::Transport);
        failed.status = failed.srbStatus = SS_FAILED_INIT;
        return failed;
    }
    SRB_ExecSCSICmd& srb = slot->srb;  // stays this request's block even when set aside
    // Its return value tells nothing; SRB_Status does. A transport that takes
    // a limit of its own is given this request's.
    if (link.entry.sendCommandWithin) link.entry.sendCommandWithin(&srb, request.timeoutMs);
    else link.entry.sendCommand(&srb);
    const Outcome reply =
        WaitForRequest(link, slot, request.step, request.timeoutMs, request.waitThroughStop);
    if (reply.Ok() && request.in != nullptr && request.length > 0)
        std::memcpy(request.in, slot->data.data(), request.length);
    if (link.requestEnded) link.requestEnded(srb, reply);
    return reply;
}

ScsiCommand TestUnitReadyCommand(const ScsiLink& link, uint8_t target) {
    return {Step::Ready, target,  TestUnitReadyCdb(),   SRB_DIR_OUT, 0,
            nullptr,     nullptr, link.requestTimeoutMs};
}

ScsiCommand InquiryCommand(ScsiLink& link, uint8_t target) {
    return {Step::Search,
            target,
            InquiryCdb(static_cast<uint8_t>(kInquiryLength)),
            SRB_DIR_IN,
            static_cast<uint32_t>(kInquiryLength),
            nullptr,
            link.inquiryData,
            link.requestTimeoutMs};
}

ScsiCommand SetWindowCommand(const ScsiLink& link, uint8_t target) {
    return {Step::Window, target,  SetWindowCdb(),       SRB_DIR_OUT, 0,
            nullptr,      nullptr, link.requestTimeoutMs};
}

ScsiCommand WriteMicrocodeCommand(const ScsiLink& link, uint8_t target, uint32_t length, const uint8_t* data,
                                  uint32_t offset, uint8_t bufferId) {
    // Only the low 24 bits of the length are sent; no more is handed over.
    length &= 0xFFFFFF;
    return {Step::Blocks,
            target,
            WriteBufferCdb(kWriteBufferDownloadAndSave, bufferId, offset, length),
            SRB_DIR_OUT,
            length,
            data,
            nullptr,
            link.requestTimeoutMs};
}

ScsiCommand ReadUnitVersionsCommand(const ScsiLink& link, uint8_t target, uint8_t length, uint8_t* buffer) {
    return {Step::Versions, target, ReadUnitVersionsCdb(length), SRB_DIR_IN, length,
            nullptr,        buffer, link.requestTimeoutMs};
}

ScsiResult TestUnitReady(ScsiLink& link, uint8_t target) {
    return ResultOf(SendRequest(link, TestUnitReadyCommand(link, target)));
}

ScsiResult Inquiry(ScsiLink& link, uint8_t target) { return ResultOf(SendRequest(link, InquiryCommand(link, target))); }

ScsiResult SetWindow(ScsiLink& link, uint8_t target) {
    return ResultOf(SendRequest(link, SetWindowCommand(link, target)));
}

ScsiResult WriteMicrocode(ScsiLink& link, uint8_t target, uint32_t length, const uint8_t* data, uint32_t offset,
                          uint8_t bufferId) {
    return ResultOf(SendRequest(link, WriteMicrocodeCommand(link, target, length, data, offset, bufferId)));
}

ScsiResult WriteMicrocode(ScsiLink& link, uint8_t target, uint32_t length, const uint8_t* data, uint32_t offset,
                          uint8_t bufferId, int64_t timeoutMs) {
    ScsiCommand request = WriteMicrocodeCommand(link, target, length, data, offset, bufferId);
    request.timeoutMs = timeoutMs;
    return ResultOf(SendRequest(link, request));
}

ScsiResult ReadUnitVersions(ScsiLink& link, uint8_t target, uint8_t length, uint8_t* buffer) {
    return ResultOf(SendRequest(link, ReadUnitVersionsCommand(link, target, length, buffer)));
}

}  // namespace fw
