// The simulated ASPI manager (all platforms).
#include "sim/aspi_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace fw {

SimAspiManager::SimAspiManager(ScsiScanner& scanner) : scanner_(scanner), worker_([this] { Run(); }) {}

SimAspiManager::~SimAspiManager() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

uint32_t SimAspiManager::GetSupportInfo() { return scanner_.SupportInfo(); }

uint32_t SimAspiManager::SendCommand(void* srb) {
    if (srb == nullptr) return SS_INVALID_SRB;
    auto* header = static_cast<SRB_Header*>(srb);
    switch (header->SRB_Cmd) {
        case SC_EXEC_SCSI_CMD: return Execute(static_cast<SRB_ExecSCSICmd*>(srb));
        case SC_ABORT_SRB: return Abort(static_cast<SRB_Abort*>(srb));
        default:
            header->SRB_Status = SS_INVALID_SRB;
            return SS_INVALID_SRB;
    }
}

uint32_t SimAspiManager::Execute(SRB_ExecSCSICmd* srb) {
    ScsiRequest request;
    request.adapter = srb->SRB_HaId;
    request.target = srb->SRB_Target;
    request.lun = srb->SRB_Lun;
    request.cdb.assign(srb->CDBByte, srb->CDBByte + std::min<size_t>(srb->SRB_CDBLen, sizeof srb->CDBByte));
    request.bufLen = srb->SRB_BufLen;
    if ((srb->SRB_Flags & SRB_DIR_OUT) && srb->SRB_BufPointer != nullptr)
        request.dataOut.assign(srb->SRB_BufPointer, srb->SRB_BufPointer + srb->SRB_BufLen);

    srb->SRB_Status = SS_PENDING;
    ScsiReply reply = scanner_.Execute(request);
    const auto takes = std::chrono::milliseconds(scanner_.CompletionDelayMs() + reply.delayMs);
    {
        std::lock_guard lock(mutex_);
        // Requests to different targets run side by side; to one target, one
        // after another: this one starts when the last one to it has ended.
        auto start = Clock::now();
        for (const Pending& p : pending_)
            if (!p.reply.hang && p.reply.aspiStatus != SS_ABORTED && p.srb->SRB_HaId == srb->SRB_HaId && p.srb->SRB_Target == srb->SRB_Target)
                start = std::max(start, p.due);
        pending_.push_back(Pending{srb, std::move(reply), start + takes});
    }
    wake_.notify_all();
    return SS_PENDING;
}

uint32_t SimAspiManager::Abort(SRB_Abort* abort) {
    std::unique_lock lock(mutex_);
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [&](const Pending& p) { return static_cast<void*>(p.srb) == abort->SRB_ToAbort; });
    if (it != pending_.end() && scanner_.AbortDelayMs() > 0) {
        // A manager slow to let go: the block stays pending and ends later.
        it->reply = ScsiReply{};
        it->reply.aspiStatus = SS_ABORTED;
        it->due = Clock::now() + std::chrono::milliseconds(scanner_.AbortDelayMs());
        lock.unlock();
        wake_.notify_all();
    } else if (it != pending_.end()) {
        Complete(it->srb, ScsiReply{}, SS_ABORTED);
        pending_.erase(it);
    }
    abort->SRB_Status = SS_COMP;
    return SS_COMP;
}

size_t SimAspiManager::PendingCount() {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

// Data, target status and sense go in first; SRB_Status last, as the host polls it.
void SimAspiManager::Complete(SRB_ExecSCSICmd* srb, const ScsiReply& reply, uint8_t status) {
    if (status != SS_ABORTED) {
        if ((srb->SRB_Flags & SRB_DIR_IN) && srb->SRB_BufPointer != nullptr && !reply.dataIn.empty())
            std::memcpy(srb->SRB_BufPointer, reply.dataIn.data(), std::min<size_t>(reply.dataIn.size(), srb->SRB_BufLen));
        srb->SRB_TargStat = reply.targetStatus;
        if (reply.targetStatus == kTargetCheckCondition)
            std::memcpy(srb->SenseArea, reply.sense.data(), std::min<size_t>(srb->SRB_SenseLen, SENSE_LEN));
    }
    std::atomic_thread_fence(std::memory_order_release);
    srb->SRB_Status = status;
}

void SimAspiManager::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto next = Clock::time_point::max();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->reply.hang) {
                ++it;
            } else if (it->due <= Clock::now()) {
                scanner_.Completed(it->reply);
                Complete(it->srb, it->reply, it->reply.aspiStatus);
                it = pending_.erase(it);
            } else {
                next = std::min(next, it->due);
                ++it;
            }
        }
        if (next == Clock::time_point::max()) wake_.wait(lock);
        else wake_.wait_until(lock, next);
    }
}

}  // namespace fw
