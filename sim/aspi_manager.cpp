// The simulated ASPI manager (all platforms).
#include "sim/aspi_manager.h"

#include <algorithm>
#include <cstring>

namespace fw {

// worker_ is the last member declared, so the mutex, the list and the counters exist before the
// new thread enters Run. Moving it up in the class would let Run touch members not yet
// constructed.
SimAspiManager::SimAspiManager(ScsiScanner& scanner) : scanner_(scanner), worker_([this] { Run(); }) {}

SimAspiManager::~SimAspiManager() {
    {
        // The flag changes under the mutex so that the worker cannot miss it between testing
        // stopping_ and going to sleep; the join below would then wait for ever.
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
        case SC_GET_DEV_TYPE: {
            // Answered from what the manager knows; the scanner is not asked.
            auto* query = static_cast<SRB_GDEVBlock*>(srb);
            const std::optional<uint8_t> type = scanner_.DeviceTypeAt(query->SRB_HaId, query->SRB_Target);
            uint8_t status = SS_COMP;
            // An adapter out of range is told apart from an address with no device. SRB_DeviceType
            // is written only when a device answers at LUN 0.
            if (query->SRB_HaId >= scanner_.AdapterCount()) status = SS_INVALID_HA;
            else if (!type || query->SRB_Lun != 0) status = SS_NO_DEVICE;
            else query->SRB_DeviceType = *type;
            StoreSrbStatus(query->SRB_Status, status);
            return status;
        }
        default:
            header->SRB_Status = SS_INVALID_SRB;
            return SS_INVALID_SRB;
    }
}

uint32_t SimAspiManager::Execute(SRB_ExecSCSICmd* srb) {
    Pending entry;
    entry.srb = srb;
    ScsiRequest& request = entry.request;
    request.adapter = srb->SRB_HaId;
    request.target = srb->SRB_Target;
    request.lun = srb->SRB_Lun;
    // The length byte comes from the caller, so it is capped at the size of the block's own CDB
    // array.
    request.cdb.assign(srb->CDBByte, srb->CDBByte + std::min<size_t>(srb->SRB_CDBLen, sizeof srb->CDBByte));
    request.bufLen = srb->SRB_BufLen;
    // Outgoing data is copied now, so a request that waits in line still carries the bytes it was
    // sent with.
    if ((srb->SRB_Flags & SRB_DIR_OUT) && srb->SRB_BufPointer != nullptr)
        request.dataOut.assign(srb->SRB_BufPointer, srb->SRB_BufPointer + srb->SRB_BufLen);

    // Set before the request enters the list: once it is there the worker may complete it, and a
    // later SS_PENDING would overwrite the final status the host polls for.
    srb->SRB_Status = SS_PENDING;
    {
        std::lock_guard lock(mutex_);
        // In line behind every request to its target that has not ended.
        const bool waits = std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) {
            return !p.aborted && p.request.adapter == srb->SRB_HaId && p.request.target == srb->SRB_Target;
        });
        pending_.push_back(std::move(entry));
        // Still under the lock that covered the test, so two callers cannot both find the target
        // free.
        if (!waits) Start(std::prev(pending_.end()));
    }
    // The worker may be asleep until a later due time, or without any; it has to work out its wait
    // again.
    wake_.notify_all();
    return SS_PENDING;
}

void SimAspiManager::Start(std::list<Pending>::iterator it) {
    // Adapter 1, target 2 gives key 0x0102.
    const uint16_t key = static_cast<uint16_t>(it->request.adapter << 8 | it->request.target);
    if (++running_[key] > 1) ++overlaps_;
    const auto busy = std::count_if(running_.begin(), running_.end(), [](const auto& r) { return r.second > 0; });
    mostTargets_ = std::max(mostTargets_, static_cast<size_t>(busy));
    it->reply = scanner_.Execute(it->request);
    it->request.dataOut.clear();
    // A completion delay of 20 ms and a reply delay of 30 ms make the request due 50 ms from now.
    it->due = Clock::now() + std::chrono::milliseconds(scanner_.CompletionDelayMs() + it->reply.delayMs);
    it->started = true;
}

void SimAspiManager::Ended(uint8_t adapter, uint8_t target) {
    // Balances the increment in Start, so this runs once for a started request and not for one
    // that was still in line.
    --running_[static_cast<uint16_t>(adapter << 8 | target)];
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->aborted || it->request.adapter != adapter || it->request.target != target) continue;
        // Only the first live entry for the target counts: if it is already running, nothing
        // behind it may start.
        if (!it->started) Start(it);
        return;
    }
}

uint32_t SimAspiManager::Abort(SRB_Abort* abort) {
    std::unique_lock lock(mutex_);
    // The block is found by its address alone, without reading through SRB_ToAbort, so a request
    // that has already completed simply has no match.
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [&](const Pending& p) { return static_cast<void*>(p.srb) == abort->SRB_ToAbort; });
    if (it != pending_.end() && !it->aborted) {
        SRB_ExecSCSICmd* srb = it->srb;
        const uint8_t adapter = it->request.adapter, target = it->request.target;
        const bool started = it->started;
        if (started && scanner_.AbortDelayMs() > 0) {
            // A manager slow to let go: the block stays pending and ends later,
            // but the target is free for the next request at once.
            it->reply = ScsiReply{};
            it->reply.aspiStatus = SS_ABORTED;
            it->due = Clock::now() + std::chrono::milliseconds(scanner_.AbortDelayMs());
            // From here Execute and Ended pass over this entry, while it stays in the list for the
            // worker to finish.
            it->aborted = true;
        } else {
            // One still in line never reached the scanner.
            Complete(srb, ScsiReply{}, SS_ABORTED);
            pending_.erase(it);
        }
        if (started) Ended(adapter, target);
        lock.unlock();
        wake_.notify_all();
    }
    // The answer is the same for a match, no match and a repeated abort; what became of the
    // request shows in its own SRB_Status.
    abort->SRB_Status = SS_COMP;
    return SS_COMP;
}

size_t SimAspiManager::PendingCount() {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

// Data, target status and sense go in first; SRB_Status last, as the host polls it.
void SimAspiManager::Complete(SRB_ExecSCSICmd* srb, const ScsiReply& reply, uint8_t status) {
    // An aborted request leaves the data buffer, target status and sense area as they were.
    if (status != SS_ABORTED) {
        if ((srb->SRB_Flags & SRB_DIR_IN) && srb->SRB_BufPointer != nullptr && !reply.dataIn.empty())
            std::memcpy(srb->SRB_BufPointer, reply.dataIn.data(), std::min<size_t>(reply.dataIn.size(), srb->SRB_BufLen));
        srb->SRB_TargStat = reply.targetStatus;
        if (reply.targetStatus == kTargetCheckCondition)
            std::memcpy(srb->SenseArea, reply.sense.data(), std::min<size_t>(srb->SRB_SenseLen, SENSE_LEN));
    }
    StoreSrbStatus(srb->SRB_Status, status);
}

size_t SimAspiManager::Overlaps() {
    std::lock_guard lock(mutex_);
    return overlaps_;
}

size_t SimAspiManager::MostTargetsAtOnce() {
    std::lock_guard lock(mutex_);
    return mostTargets_;
}

// Each pass completes what is due and finds the earliest due time left. The mutex is held
// throughout, except while waiting.
void SimAspiManager::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto next = Clock::time_point::max();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (!it->started || it->reply.hang) {
                ++it;
            } else if (it->due <= Clock::now()) {
                const uint8_t adapter = it->request.adapter, target = it->request.target;
                const bool aborted = it->aborted;
                scanner_.Completed(it->reply);
                Complete(it->srb, it->reply, it->reply.aspiStatus);
                it = pending_.erase(it);
                // The next in line may start now: look at every entry again.
                if (!aborted) {
                    // A request aborted earlier has already freed its target in Abort; a second
                    // call would take the running count down twice.
                    Ended(adapter, target);
                    it = pending_.begin();
                    next = Clock::time_point::max();
                }
            } else {
                next = std::min(next, it->due);
                ++it;
            }
        }
        // max() means no entry has a due time ahead, so only a notification can bring work. Waking
        // early does no harm, as the loop judges the entries afresh.
        if (next == Clock::time_point::max()) wake_.wait(lock);
        else wake_.wait_until(lock, next);
    }
}

}  // namespace fw
