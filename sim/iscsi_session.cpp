// One iSCSI connection to the simulated scanner (all platforms).
#include "sim/iscsi_session.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace fw {
namespace {

// Runs the target's side of one iSCSI connection apart from the socket: bytes come in through
// Receive, and answers gather in out_ until TakeOutput. Handle admits only login requests until
// the login ends, then puts numbered requests in CmdSN order and passes them to Dispatch. An
// accepted SCSI command becomes a Task that collects write data in ContinueWrite, runs in Execute
// and is answered by Finish once Tick finds it due, so the caller must keep calling Tick. Send
// numbers the PDUs from shared counters and drops them once closing_ is set, so a last answer has
// to go out before Close.
constexpr uint8_t kFinal = 0x80;
constexpr uint8_t kRejectTooManyImmediate = 0x06;
constexpr uint8_t kRejectTaskInProgress = 0x07;

// Task management functions and responses.
constexpr uint8_t kAbortTask = 1;
constexpr uint8_t kAbortTaskSet = 2;
constexpr uint8_t kClearTaskSet = 4;
constexpr uint8_t kLunReset = 5;
constexpr uint8_t kTargetWarmReset = 6;
constexpr uint8_t kTargetColdReset = 7;
constexpr uint8_t kFunctionComplete = 0;
constexpr uint8_t kTaskDoesNotExist = 1;
constexpr uint8_t kFunctionNotSupported = 5;

// Compares numbers that wrap at 2^32 by the sign of their difference. For a = 0xFFFFFFFF and b = 1
// it is 0xFFFFFFFE, that is -2, so a comes first although it is larger.
bool SnBefore(uint32_t a, uint32_t b) { return a != b && static_cast<int32_t>(a - b) < 0; }

// The requests numbered by CmdSN; the target takes them in that order.
bool CarriesCmdSn(uint8_t op) {
    return op == kIscsiScsiCommand || op == kIscsiNopOut || op == kIscsiTextRequest || op == kIscsiTaskRequest ||
           op == kIscsiLogoutRequest;
}

// The length of a CDB by its operation code's group; the vendor groups take 10 bytes, as the scanner's 0xE0 does.
size_t CdbLength(uint8_t op) {
    // The top three bits are the group: 0x2A >> 5 is 1, so 10 bytes. No case exceeds 16, which
    // keeps the copy in OnCommand inside header bytes 32 to 47.
    switch (op >> 5) {
        case 0: return 6;
        case 1:
        case 2: return 10;
        case 4: return 16;
        case 5: return 12;
        case 6:
        case 7: return 10;
        default: return 16;
    }
}

// A single-level LUN of the peripheral or flat space; anything else is no LUN of ours.
uint8_t LunOf(const IscsiPdu& pdu) {
    const uint64_t lun = pdu.Lun();
    if ((lun & 0x0000FFFFFFFFFFFFull) != 0) return 0xFF;
    // The top two bits, the addressing method, are masked off: a first pair of bytes 0x4005 gives
    // LUN 5. Numbers above 0xFE become 0xFF.
    const uint64_t number = (lun >> 48) & 0x3FFF;
    return number > 0xFE ? uint8_t{0xFF} : static_cast<uint8_t>(number);
}

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

// The order matters: OnLogin passes the names on in this order, and login_.target is an index into
// the same list.
std::vector<IscsiTarget> IscsiTargetsOf(const SimConfig& config) {
    std::vector<IscsiTarget> targets;
    for (size_t i = 0; i < config.devices.size(); ++i) {
        IscsiTarget t;
        t.index = static_cast<unsigned>(i);
        t.name = "iqn.2026-12.fwload.sim:scanner" + std::to_string(i);
        t.device = config.devices[i];
        targets.push_back(t);
    }
    return targets;
}

IscsiConnection::IscsiConnection(const IscsiPortal& portal, ScsiScanner& scanner, SimRecord& record, uint16_t tsih)
    : portal_(portal), scanner_(scanner), record_(record), tsih_(tsih) {}

// End does nothing on a connection that has already ended, so this reason is recorded only for one
// still open.
IscsiConnection::~IscsiConnection() { End("the target stopped"); }

// Needs a normal session with its target chosen: the -1 of a discovery session would become a huge
// index. Handle keeps SCSI PDUs out of discovery sessions, and OnNop checks before it calls this.
IscsiLunContext IscsiConnection::Lun() const {
    const IscsiTarget& t = portal_.targets[static_cast<size_t>(login_.target)];
    return IscsiLunContext{scanner_, record_, t.device, t.index};
}

void IscsiConnection::Receive(const uint8_t* bytes, size_t count, Clock::time_point now) {
    // The login clock starts at the first Receive or Tick and is not restarted by later data.
    if (!loginDue_) loginDue_ = now + kIscsiLoginLimit;
    if (closing_) return;
    reader_.Feed(bytes, count);
    // One call may bring several PDUs or part of one. Handling a PDU can close the connection, and
    // what follows it is then left unread.
    while (!closing_) {
        IscsiPdu pdu;
        std::string error;
        const auto result = reader_.Next(pdu, error);
        if (result == IscsiPduReader::Result::NeedMore) break;
        if (result == IscsiPduReader::Result::Error) {
            // Rejected before Close, since Send drops everything afterwards. During the login the
            // connection closes without a Reject.
            if (FullFeature()) Reject(pdu, kRejectProtocolError, error);
            Close(error);
            break;
        }
        Handle(pdu, now);
    }
    // A task without delay is due at `now` itself, so it is answered within this same call.
    Tick(now);
}

void IscsiConnection::Handle(const IscsiPdu& pdu, Clock::time_point now) {
    const uint8_t op = pdu.Opcode();
    if (!FullFeature()) {
        if (op == kIscsiLoginRequest) OnLogin(pdu);
        else Close("opcode " + Hex32(op) + " before the login ended");
        return;
    }
    const bool scsi = op == kIscsiScsiCommand || op == kIscsiDataOut || op == kIscsiTaskRequest;
    if (login_.discovery && scsi) {
        Reject(pdu, kRejectProtocolError, "a SCSI PDU in a discovery session");
        return;
    }
    // Data-Out has no CmdSN and so can arrive while its command still waits behind a gap. Without
    // this step OnDataOut would find no task and the data would be lost.
    if (op == kIscsiDataOut && HoldData(pdu)) return;
    // An immediate request runs at once and does not advance expCmdSn_.
    if (!CarriesCmdSn(op) || pdu.Immediate()) {
        Dispatch(pdu, now);
        return;
    }
    const uint32_t sn = pdu.Get32(24);
    // The last number of the window, the same limit that Send announces. SnBefore keeps the test
    // right when the window crosses 0xFFFFFFFF.
    const uint32_t maxCmdSn = expCmdSn_ + kIscsiCommandWindow - 1;
    if (SnBefore(sn, expCmdSn_) || SnBefore(maxCmdSn, sn)) {
        record_.Note("iscsi CmdSN " + Hex32(sn) + " outside the window from " + Hex32(expCmdSn_) + ": dropped");
        return;
    }
    if (sn != expCmdSn_) {
        Hold(pdu);
        return;
    }
    // Counted before Dispatch, so the answers sent from there already acknowledge this request in
    // ExpCmdSN.
    ++expCmdSn_;
    Dispatch(pdu, now);
    // The gap is filled: the commands held behind it, in order.
    for (auto it = held_.find(expCmdSn_); it != held_.end() && !closing_; it = held_.find(expCmdSn_)) {
        // Moved out of the map first, because Dispatch may close the connection and End clears
        // held_. With 5 missing and 6 and 7 held, the arrival of 5 runs 5, 6 and 7, each held
        // command followed by its own data.
        HeldCommand held = std::move(it->second);
        held_.erase(it);
        ++expCmdSn_;
        Dispatch(held.pdu, now);
        for (const IscsiPdu& data : held.data)
            if (!closing_) Dispatch(data, now);
    }
}

// A command after a gap in CmdSN waits for the missing one (at most the window's worth).
bool IscsiConnection::Hold(const IscsiPdu& pdu) {
    const uint32_t sn = pdu.Get32(24);
    if (held_.count(sn) != 0) {
        record_.Note("iscsi CmdSN " + Hex32(sn) + " already held: dropped");
        return false;
    }
    held_.emplace(sn, HeldCommand{pdu, {}, 0});
    record_.Note("iscsi CmdSN " + Hex32(sn) + " held until " + Hex32(expCmdSn_) + " arrives");
    return true;
}

// Unsolicited Data-Out of a held command is held with it, up to FirstBurstLength.
bool IscsiConnection::HoldData(const IscsiPdu& pdu) {
    for (auto& [sn, held] : held_) {
        if (held.pdu.Opcode() != kIscsiScsiCommand || held.pdu.Itt() != pdu.Itt()) continue;
        // With a first burst of 65536 and 60000 bytes held, another 8192 would make 68192, which
        // ends the connection.
        if (held.dataBytes + pdu.data.size() > login_.params.firstBurst) {
            Reject(pdu, kRejectProtocolError, "unsolicited data of a held command over FirstBurstLength");
            Close("protocol error");
            // Close has emptied held_, so `held` no longer exists and the loop must not go on.
            return true;
        }
        held.dataBytes += pdu.data.size();
        held.data.push_back(pdu);
        return true;
    }
    return false;
}

void IscsiConnection::Dispatch(const IscsiPdu& pdu, Clock::time_point now) {
    const uint8_t op = pdu.Opcode();
    switch (op) {
        case kIscsiLoginRequest: Reject(pdu, kRejectProtocolError, "a login request in the full feature phase"); break;
        case kIscsiScsiCommand: OnCommand(pdu, now); break;
        case kIscsiDataOut: OnDataOut(pdu, now); break;
        case kIscsiNopOut: OnNop(pdu, now); break;
        case kIscsiTextRequest: OnText(pdu); break;
        case kIscsiTaskRequest: OnTask(pdu); break;
        case kIscsiLogoutRequest: OnLogout(pdu); break;
        default: Reject(pdu, kRejectCommandNotSupported, "opcode " + Hex32(op)); break;
    }
}

void IscsiConnection::OnLogin(const IscsiPdu& pdu) {
    const bool first = login_.stage == IscsiLoginState::Stage::Start;
    if (first) {
        // StatSN starts where the initiator expects it (offset 28), and the command window at its
        // CmdSN (offset 24). Later login requests must not set them again, as StatSN has moved on
        // with each response.
        statSn_ = pdu.Get32(28);
        expCmdSn_ = pdu.Get32(24);
    }
    std::vector<std::string> names;
    for (const IscsiTarget& t : portal_.targets) names.push_back(t.name);
    IscsiLoginOutcome outcome = NegotiateLogin(pdu, names, tsih_, login_);
    // Sent for a refusal too, ahead of Close, so the initiator learns the status.
    Send(std::move(outcome.response), true);
    if (outcome.failed) {
        record_.Note("iscsi login refused: " + outcome.failure);
        Close("login refused");
        return;
    }
    if (FullFeature()) {
        // Up to this point the reader keeps to its default limit; the size settled in the login
        // counts from the next PDU on.
        reader_.SetMaxDataSegment(login_.params.recvSegment);
        unitAttention_ = !login_.discovery;
        const std::string what = login_.discovery ? "discovery session"
                                                  : portal_.targets[static_cast<size_t>(login_.target)].name;
        record_.Note("iscsi login " + login_.initiatorName + " -> " + what);
    }
}

// A write counts with its full expected length, not with what has arrived, so space is reserved
// from the start. It stops counting when it executes, since its data has then been moved out of
// the task.
uint64_t IscsiConnection::WriteBytesExpected() const {
    uint64_t bytes = 0;
    for (const Task& t : tasks_)
        if (t.write && !t.executing) bytes += t.expected;
    return bytes;
}

IscsiConnection::Task* IscsiConnection::FindTask(uint32_t itt) {
    for (Task& t : tasks_)
        if (t.itt == itt) return &t;
    return nullptr;
}

void IscsiConnection::OnCommand(const IscsiPdu& pdu, Clock::time_point now) {
    // Aborts and Data-Out find a task by its tag alone, so a tag can stand for one task only. The
    // first task and the connection carry on.
    if (FindTask(pdu.Itt()) != nullptr) {
        Reject(pdu, kRejectTaskInProgress, "task tag " + Hex32(pdu.Itt()) + " in use");
        return;
    }
    if (tasks_.size() >= kIscsiCommandWindow) {
        // More than the window allows: the initiator ignored MaxCmdSN.
        Reject(pdu, kRejectProtocolError, "more than " + std::to_string(kIscsiCommandWindow) + " tasks outstanding");
        return;
    }
    Task task;
    task.itt = pdu.Itt();
    task.lun = LunOf(pdu);
    task.cmdSn = pdu.Get32(24);
    task.cdb.assign(pdu.bhs.begin() + 32, pdu.bhs.begin() + 32 + static_cast<std::ptrdiff_t>(CdbLength(pdu.bhs[32])));
    task.expected = pdu.Get32(20);
    task.read = (pdu.Flags() & 0x40) != 0;
    task.write = (pdu.Flags() & 0x20) != 0;

    const IscsiParams& p = login_.params;
    const auto immediate = static_cast<uint32_t>(pdu.data.size());
    // Immediate data must belong to a write, be allowed by the login and fit both the first burst
    // and the command's length: for a write of 512 bytes, 1024 immediate bytes are too many.
    if (immediate > 0 && (!task.write || !p.immediateData || immediate > std::min(p.firstBurst, task.expected))) {
        Reject(pdu, kRejectProtocolError, "immediate data not allowed here");
        Close("protocol error");
        return;
    }
    if (task.write && task.expected > kIscsiMaxWriteBytes) {
        // Refused before any data is kept; unsolicited data for it is ignored when it comes.
        task.reply.aspiStatus = SS_ERR;
        task.reply.targetStatus = kTargetCheckCondition;
        task.reply.sense = SenseBytes(0x05, 0x24, 0x00);
        record_.Note("iscsi write of " + std::to_string(task.expected) + " bytes refused: over " +
                     std::to_string(kIscsiMaxWriteBytes));
        Finish(task);
        return;
    }
    // This task is not in tasks_ yet, so its own length is added to the sum. The limit depends on
    // other writes, so the same command may be accepted later.
    if (task.write && WriteBytesExpected() + task.expected > kIscsiMaxConnectionWriteBytes) {
        // The data of the writes under way would pass what one connection may make the target hold.
        task.reply.targetStatus = kTargetTaskSetFull;
        record_.Note("iscsi write of " + std::to_string(task.expected) + " bytes answered TASK SET FULL: " +
                     std::to_string(WriteBytesExpected()) + " bytes of other writes under way");
        Finish(task);
        return;
    }
    if (task.write) {
        task.dataOut = pdu.data;
        // InitialR2T, or the final bit on the command, means that only the immediate bytes come
        // unasked. Otherwise data may follow up to the smaller of the two lengths: 4096 for a
        // write of 4096 bytes with a first burst of 65536.
        const bool noUnsolicited = p.initialR2T || (pdu.Flags() & kFinal) != 0;
        task.unsolicitedEnd = noUnsolicited ? immediate : std::min(p.firstBurst, task.expected);
    }
    tasks_.push_back(std::move(task));
    ContinueWrite(tasks_.back(), now);
}

// Asks for the next burst of a write, or runs the command once all data is in.
void IscsiConnection::ContinueWrite(Task& task, Clock::time_point now) {
    // For 300000 bytes, none of them unsolicited, and a MaxBurstLength of 262144, the first R2T
    // asks for 262144 bytes at offset 0 and the second for 37856 at offset 262144. Then received
    // equals expected and the command runs.
    const auto received = static_cast<uint32_t>(task.dataOut.size());
    if (!task.write || received >= task.expected) {
        Execute(task, now);
        return;
    }
    if (!task.solicited && received < task.unsolicitedEnd) return;  // unsolicited Data-Out still to come
    if (task.solicited && received < task.burstEnd) return;
    task.solicited = true;
    task.dataSn = 0;  // each burst is a sequence of its own
    task.ttt = nextTtt_++;
    // The reserved tag means no tag, so the counter skips it and goes on at 1.
    if (nextTtt_ == kIscsiReservedTag) nextTtt_ = 1;
    const uint32_t length = std::min(login_.params.maxBurst, task.expected - received);
    task.burstEnd = received + length;
    IscsiPdu r2t = MakeIscsiPdu(kIscsiR2T, kFinal);
    r2t.bhs[9] = task.lun;
    r2t.Put32(16, task.itt);
    r2t.Put32(20, task.ttt);
    // R2TSN runs on over all bursts of the task, unlike DataSN, which starts again with each.
    r2t.Put32(36, task.r2tSn++);
    r2t.Put32(40, received);
    r2t.Put32(44, length);
    Send(std::move(r2t), false);
}

void IscsiConnection::OnDataOut(const IscsiPdu& pdu, Clock::time_point now) {
    Task* task = FindTask(pdu.Itt());
    if (task == nullptr || task->executing || !task->write) {
        // Data of a command that was refused, aborted or already complete.
        if (pdu.Get32(20) != kIscsiReservedTag) Reject(pdu, kRejectInvalidPduField, "Data-Out for no R2T");
        return;
    }
    const auto received = static_cast<uint32_t>(task->dataOut.size());
    const uint32_t ttt = pdu.Get32(20);
    const uint32_t offset = pdu.Get32(40);
    const auto length = static_cast<uint32_t>(pdu.data.size());
    // received is below `end` here, since ContinueWrite would otherwise have run the command or
    // sent the next R2T. The subtraction therefore cannot wrap, and comparing against it avoids a
    // sum that could.
    const uint32_t end = task->solicited ? task->burstEnd : task->unsolicitedEnd;
    const bool tagOk = task->solicited ? ttt == task->ttt : ttt == kIscsiReservedTag;
    const uint32_t dataSn = pdu.Get32(36);
    // A wrong DataSN is told apart only when tag, offset and length all fit. Either way the
    // connection ends, because data is only ever appended in order.
    if (tagOk && offset == received && length <= end - received && dataSn != task->dataSn) {
        Reject(pdu, kRejectProtocolError,
               "Data-Out with DataSN " + std::to_string(dataSn) + " where " + std::to_string(task->dataSn) + " was due");
        Close("protocol error");
        return;
    }
    if (!tagOk || offset != received || length > end - received) {
        Reject(pdu, kRejectInvalidPduField, "Data-Out out of place: offset " + std::to_string(offset) + " length " +
                                                std::to_string(length) + " where " + std::to_string(received) +
                                                " to " + std::to_string(end) + " was due");
        Close("protocol error");
        return;
    }
    ++task->dataSn;
    task->dataOut.insert(task->dataOut.end(), pdu.data.begin(), pdu.data.end());
    // The initiator's last PDU of unsolicited data may come before the first burst is full.
    if (!task->solicited && (pdu.Flags() & kFinal) != 0) task->unsolicitedEnd = received + length;
    ContinueWrite(*task, now);
}

// Gets the whole reply at once but sends nothing; the reply waits in the task until Tick finds it
// due. The task stays listed, so its tag remains in use and it can still be aborted.
void IscsiConnection::Execute(Task& task, Clock::time_point now) {
    ScsiRequest request;
    request.lun = task.lun;
    request.cdb = task.cdb;
    // A read goes by the CDB's own allocation length; what lies beyond the
    // initiator's expected length is cut off in Finish and told as overflow.
    request.bufLen = task.read ? std::max(task.expected, kIscsiMaxWriteBytes) : task.expected;
    request.dataOut = std::move(task.dataOut);
    task.dataOut.clear();
    task.reply = AnswerIscsiCommand(Lun(), request, unitAttention_);
    task.executing = true;
    // The two delays add up: 20 ms from the scanner and 100 ms in the reply make the task due 120
    // ms from now.
    task.due = now + std::chrono::milliseconds(scanner_.CompletionDelayMs() + task.reply.delayMs);
}

void IscsiConnection::Tick(Clock::time_point now) {
    if (!loginDue_) loginDue_ = now + kIscsiLoginLimit;
    if (!FullFeature() && now >= *loginDue_) {
        Close("the login did not end within " + std::to_string(kIscsiLoginLimit.count()) + " s");
        return;
    }
    for (auto it = tasks_.begin(); it != tasks_.end() && !closing_;) {
        // A hanging reply keeps its task in the list unanswered until an abort, a reset or the end
        // of the connection. With drop set as well, drop wins.
        if (!it->executing || (it->reply.hang && !it->reply.drop) || it->due > now) {
            ++it;
            continue;
        }
        if (it->reply.drop) {
            Close("a rule drops the connection at task " + Hex32(it->itt));
            // Close has emptied tasks_, so the iterator is invalid and the method must leave at
            // once.
            return;
        }
        scanner_.Completed(it->reply);
        Finish(*it);
        it = tasks_.erase(it);
    }
    // Each entry has its own delay, so a later one can be due first and the whole list is looked
    // through.
    for (auto it = nops_.begin(); it != nops_.end() && !closing_;) {
        if (it->due > now) {
            ++it;
            continue;
        }
        Send(std::move(it->pdu), true);
        it = nops_.erase(it);
    }
}

// The earliest time at which Tick has work, so the caller knows how long it may sleep. The test
// for tasks mirrors the one in Tick, where a hanging task is passed over; change the two together.
std::optional<IscsiConnection::Clock::time_point> IscsiConnection::NextDue() const {
    std::optional<Clock::time_point> next;
    if (!FullFeature() && !closing_) next = loginDue_;
    for (const Task& t : tasks_)
        if (t.executing && (!t.reply.hang || t.reply.drop) && (!next || t.due < *next)) next = t.due;
    for (const DelayedNop& n : nops_)
        if (!next || n.due < *next) next = n.due;
    return next;
}

// Data-In with the status when it went well, else Data-In (if any) and a SCSI Response.
void IscsiConnection::Finish(const Task& task) {
    const ScsiReply& reply = task.reply;
    // SS_COMP with whatever target status, or an error with CHECK CONDITION, counts as completed
    // by the target. Anything else is answered as a target failure, without data.
    const bool completed = reply.aspiStatus == SS_COMP ||
                           (reply.aspiStatus == SS_ERR && reply.targetStatus == kTargetCheckCondition);
    const uint8_t status = completed ? reply.targetStatus : uint8_t{0};
    // What the device had to send against what the initiator expects to read.
    const uint32_t expected = task.read ? task.expected : 0;
    const size_t produced = completed ? reply.dataIn.size() : 0;
    const auto sent = static_cast<std::ptrdiff_t>(std::min<size_t>(produced, expected));
    const std::vector<uint8_t> data(reply.dataIn.begin(), reply.dataIn.begin() + sent);
    uint32_t residual = 0;
    uint8_t residualFlag = 0;
    // If 4096 bytes are expected and the device has 36, 36 are sent with an underflow of 4060. If
    // 36 are expected and it has 100, 36 are sent with an overflow of 64.
    if (produced > expected) {
        residual = static_cast<uint32_t>(std::min<size_t>(produced - expected, UINT32_MAX));
        residualFlag = 0x04;  // overflow: the rest was not sent
    } else if (task.read && produced < expected) {
        residual = expected - static_cast<uint32_t>(produced);
        residualFlag = 0x02;  // underflow
    }
    const uint32_t segment = login_.params.sendSegment;
    uint32_t dataSn = 0;
    // 20000 bytes at a segment of 8192 go out as 8192, 8192 and 3616. With a good status the last
    // one carries it and no SCSI Response follows. sendSegment must be above zero for the offset
    // to advance.
    for (size_t offset = 0; offset < data.size(); offset += segment) {
        const size_t length = std::min<size_t>(segment, data.size() - offset);
        const bool last = offset + length == data.size();
        const bool withStatus = last && status == kTargetGood;
        IscsiPdu in = MakeIscsiPdu(kIscsiDataIn, last ? kFinal : 0);
        if (withStatus) {
            in.bhs[1] |= static_cast<uint8_t>(0x01 | residualFlag);
            in.bhs[3] = status;
            in.Put32(44, residual);
        }
        in.bhs[9] = task.lun;
        in.Put32(16, task.itt);
        in.Put32(20, kIscsiReservedTag);
        in.Put32(36, dataSn++);
        in.Put32(40, static_cast<uint32_t>(offset));
        in.data.assign(data.begin() + static_cast<std::ptrdiff_t>(offset),
                       data.begin() + static_cast<std::ptrdiff_t>(offset + length));
        Send(std::move(in), withStatus);
        if (withStatus) return;
    }
    IscsiPdu response = MakeIscsiPdu(kIscsiScsiResponse, static_cast<uint8_t>(kFinal | residualFlag));
    response.bhs[2] = completed ? 0x00 : 0x01;  // command completed at target, or target failure
    response.bhs[3] = status;
    response.Put32(16, task.itt);
    // After the loop dataSn is the number of Data-In PDUs sent, by which the initiator can notice
    // a missing one.
    response.Put32(36, dataSn);
    response.Put32(44, residual);
    if (completed && status == kTargetCheckCondition) {
        std::vector<uint8_t> sense(reply.sense.begin(), reply.sense.end());
        sense.resize(18, 0);  // the whole fixed format the additional length promises
        // The sense follows a two-byte length, so 18 bytes of it make a data segment of 20.
        response.data = {0x00, static_cast<uint8_t>(sense.size())};
        response.data.insert(response.data.end(), sense.begin(), sense.end());
    }
    Send(std::move(response), true);
}

void IscsiConnection::OnNop(const IscsiPdu& pdu, Clock::time_point now) {
    if (pdu.Itt() == kIscsiReservedTag) return;  // an answer to our ping, or a ping wanting none
    IscsiPdu in = MakeIscsiPdu(kIscsiNopIn, kFinal);
    std::copy_n(pdu.bhs.begin() + 8, 8, in.bhs.begin() + 8);
    in.Put32(16, pdu.Itt());
    in.Put32(20, kIscsiReservedTag);
    in.data = pdu.data;
    // The echo is cut to what the initiator takes in one PDU, since a NOP-In is not split here.
    if (in.data.size() > login_.params.sendSegment) in.data.resize(login_.params.sendSegment);
    std::optional<SimAction> rule;
    if (!login_.discovery) {
        const IscsiLunContext lun = Lun();
        rule = scanner_.NopRule(lun.device.adapter, lun.device.target);
    }
    // Drop is tested before silence and silence before delay, so a rule that sets several acts by
    // the first of these.
    if (rule && rule->drop) {
        record_.Note("iscsi NOP-Out itt=" + Hex32(pdu.Itt()) + " -> connection dropped");
        Close("a rule drops the connection at a NOP-Out");
        return;
    }
    if (rule && rule->silent) {
        record_.Note("iscsi NOP-Out itt=" + Hex32(pdu.Itt()) + " -> not answered");
        return;
    }
    if (rule && rule->delayMs > 0) {
        if (nops_.size() >= kIscsiMaxQueuedNops) {
            Reject(pdu, kRejectTooManyImmediate, std::to_string(kIscsiMaxQueuedNops) + " NOP-Ins already waiting");
            return;
        }
        // Kept without its numbering: Send fills that in when Tick releases it, so StatSN follows
        // the order of sending.
        nops_.push_back(DelayedNop{now + std::chrono::milliseconds(rule->delayMs), std::move(in)});
        return;
    }
    Send(std::move(in), true);
}

void IscsiConnection::OnText(const IscsiPdu& pdu) {
    const uint32_t ttt = pdu.Get32(20);
    IscsiPdu response = MakeIscsiPdu(kIscsiTextResponse, 0);
    response.Put32(16, pdu.Itt());
    // The tag alone does not decide, because it is also handed out while a long request is still
    // coming in. Only an unsent rest in textOut_ makes this a request for more of the answer.
    if (ttt != kIscsiReservedTag && ttt == textTtt_ && !textOut_.empty()) {
        // The initiator asks for the rest of a long answer.
    } else {
        textOut_.clear();
        textTtt_ = kIscsiReservedTag;
        if (textIn_.size() + pdu.data.size() > kIscsiMaxLoginText) {
            textIn_.clear();
            Reject(pdu, kRejectProtocolError, "text request over " + std::to_string(kIscsiMaxLoginText) + " bytes");
            return;
        }
        textIn_.insert(textIn_.end(), pdu.data.begin(), pdu.data.end());
        if ((pdu.Flags() & 0x40) != 0) {  // more text follows
            // The text so far stays in textIn_, and this empty response only invites the next
            // part.
            textTtt_ = nextTtt_++;
            response.Put32(20, textTtt_);
            Send(std::move(response), true);
            return;
        }
        IscsiKeys offered, reply;
        const bool parsed = ParseIscsiKeys(textIn_, offered);
        // Cleared before the result is looked at, so malformed text does not stick to the next
        // request.
        textIn_.clear();
        if (!parsed) {
            Reject(pdu, kRejectProtocolError, "malformed text");
            return;
        }
        for (const auto& [key, value] : offered) {
            if (key != "SendTargets") {
                reply.emplace_back(key, "NotUnderstood");
                continue;
            }
            // All, one name, or (in a normal session) nothing for the session's own target.
            for (size_t i = 0; i < portal_.targets.size(); ++i) {
                const IscsiTarget& t = portal_.targets[i];
                const bool own = value.empty() && !login_.discovery && static_cast<int>(i) == login_.target;
                if (value != "All" && value != t.name && !own) continue;
                reply.emplace_back("TargetName", t.name);
                // The number after the comma is the portal group tag, the same for each target.
                reply.emplace_back("TargetAddress", portal_.address + ",1");
            }
        }
        textOut_ = FormatIscsiKeys(reply);
    }
    // An answer of 20000 bytes at a segment of 8192 takes three responses: 8192 and 8192 with the
    // continue bit and a fresh tag each, then 3616 with the final bit and the reserved tag.
    const size_t length = std::min<size_t>(textOut_.size(), login_.params.sendSegment);
    response.data.assign(textOut_.begin(), textOut_.begin() + static_cast<std::ptrdiff_t>(length));
    textOut_.erase(textOut_.begin(), textOut_.begin() + static_cast<std::ptrdiff_t>(length));
    if (textOut_.empty()) {
        response.bhs[1] = kFinal;
        response.Put32(20, kIscsiReservedTag);
        textTtt_ = kIscsiReservedTag;
    } else {
        response.bhs[1] = 0x40;  // continues
        textTtt_ = nextTtt_++;
        response.Put32(20, textTtt_);
    }
    Send(std::move(response), true);
}

// Without a LUN all tasks go. A dropped task gets no SCSI Response, so the caller's own answer or
// the closing has to tell the initiator.
size_t IscsiConnection::DropTasks(std::optional<uint8_t> lun) {
    const size_t before = tasks_.size();
    tasks_.remove_if([&](const Task& t) { return !lun || t.lun == *lun; });
    return before - tasks_.size();
}

void IscsiConnection::OnTask(const IscsiPdu& pdu) {
    const uint8_t function = pdu.Flags() & 0x7F;
    const uint8_t lun = LunOf(pdu);
    uint8_t response = kFunctionComplete;
    std::string what;
    if (function == kAbortTask) {
        const uint32_t referenced = pdu.Get32(20);
        const size_t before = tasks_.size();
        tasks_.remove_if([&](const Task& t) { return t.itt == referenced; });
        if (before != tasks_.size()) {
            what = "ABORT TASK " + Hex32(referenced) + " -> aborted";
        } else if (SnBefore(pdu.Get32(32), expCmdSn_)) {
            what = "ABORT TASK " + Hex32(referenced) + " -> already complete";
        } else {
            response = kTaskDoesNotExist;
            what = "ABORT TASK " + Hex32(referenced) + " -> no such task";
        }
    } else if (function == kAbortTaskSet || function == kClearTaskSet) {
        what = "ABORT TASK SET -> " + std::to_string(DropTasks(lun)) + " task(s) aborted";
    } else if (function == kLunReset || function == kTargetWarmReset || function == kTargetColdReset) {
        const size_t dropped = function == kLunReset ? DropTasks(lun) : DropTasks(std::nullopt);
        unitAttention_ = true;
        what = std::string(function == kLunReset ? "LUN RESET" : "TARGET RESET") + " -> " + std::to_string(dropped) +
               " task(s) aborted, unit attention set";
    } else {
        response = kFunctionNotSupported;
        what = "function " + std::to_string(function) + " -> not supported";
    }
    record_.Note("iscsi task management " + what);
    IscsiPdu reply = MakeIscsiPdu(kIscsiTaskResponse, kFinal);
    reply.bhs[2] = response;
    reply.Put32(16, pdu.Itt());
    Send(std::move(reply), true);
}

void IscsiConnection::OnLogout(const IscsiPdu& pdu) {
    const size_t dropped = DropTasks(std::nullopt);
    IscsiPdu reply = MakeIscsiPdu(kIscsiLogoutResponse, kFinal);
    reply.Put32(16, pdu.Itt());
    // Sent while closing_ is still false, as Send would drop it afterwards.
    Send(std::move(reply), true);
    record_.Note("iscsi logout" + (dropped ? ", " + std::to_string(dropped) + " task(s) dropped" : std::string()));
    // Set here and not through Close, so the record shows the logout alone; with ended_ set, the
    // End in the destructor adds nothing.
    closing_ = true;
    ended_ = true;
}

// Fills in the numbering every target PDU carries; `status` PDUs take the next StatSN.
void IscsiConnection::Send(IscsiPdu pdu, bool status) {
    if (closing_) return;
    // With statSn_ at 7, a SCSI Response carries 7 and an R2T after it shows 8 without using it
    // up.
    pdu.Put32(24, status ? statSn_++ : statSn_);
    if (pdu.Opcode() == kIscsiDataIn && (pdu.Flags() & 0x01) == 0) pdu.Put32(24, 0);
    pdu.Put32(28, expCmdSn_);
    // The window includes both ends, hence the minus one. Handle computes the same limit, and the
    // two must agree.
    pdu.Put32(32, expCmdSn_ + kIscsiCommandWindow - 1);
    const std::vector<uint8_t> bytes = pdu.Serialize();
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void IscsiConnection::Reject(const IscsiPdu& pdu, uint8_t reason, const std::string& why) {
    char text[32];
    std::snprintf(text, sizeof text, "reason=0x%02X opcode=0x%02X", reason, pdu.Opcode());
    record_.Note(std::string("iscsi reject ") + text + ": " + why);
    IscsiPdu reject = MakeIscsiPdu(kIscsiReject, kFinal);
    reject.bhs[2] = reason;
    reject.Put32(16, kIscsiReservedTag);
    // A Reject belongs to no task, so the offending header sent back as data shows the initiator
    // what was refused.
    reject.data.assign(pdu.bhs.begin(), pdu.bhs.end());
    Send(std::move(reject), true);
}

// Stops reading and queueing, but leaves out_ alone, so answers queued before it can still be
// sent.
void IscsiConnection::Close(const std::string& why) {
    if (closing_) return;
    closing_ = true;
    End(why);
}

// Only the first reason is recorded. Unlike Close it leaves closing_ as it is, which suits a
// caller whose socket is already gone.
void IscsiConnection::End(const std::string& why) {
    if (ended_) return;
    ended_ = true;
    held_.clear();
    const size_t dropped = DropTasks(std::nullopt);
    record_.Note("iscsi connection closed: " + why +
                 (dropped ? ", " + std::to_string(dropped) + " task(s) dropped" : std::string()));
}

std::vector<uint8_t> IscsiConnection::TakeOutput() {
    std::vector<uint8_t> out;
    out.swap(out_);
    return out;
}

}  // namespace fw
