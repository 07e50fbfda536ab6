// How our own ASPI managers handle the request blocks they are handed,
// whatever carries a request to the device (all platforms).
//
// The block's status is written last; a request ends exactly once, by its
// completion, an abort or the manager's unload, and after that nobody touches
// the caller's block; the entry points of an unloaded manager refuse every
// block with SS_INVALID_HA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "scsi/aspi.h"

namespace fw {

// Writes the block's status after everything else the manager writes into it:
// the caller reads nothing else until it has seen the status change.
void SetSrbStatus(SRB_ExecSCSICmd& srb, uint8_t status);

// Ends a request that never reaches the device: `status` goes into the block
// and is returned.
uint32_t RefuseSrb(SRB_ExecSCSICmd& srb, uint8_t status);

// GetASPI32SupportInfo of a ready manager with `adapters` host adapters.
uint32_t ReadySupportInfo(size_t adapters);

// A request handed on to the device. Once `finished` is set nobody touches
// the caller's block again.
struct AspiRequest {
    std::mutex mutex;
    SRB_ExecSCSICmd* srb = nullptr;
    bool finished = false;
};

// The requests a manager has handed on and not yet ended. `Request` is
// AspiRequest or a platform's request that carries more.
template <class Request>
class RunningRequests {
    static_assert(std::is_base_of_v<AspiRequest, Request>);

public:
    void Add(std::shared_ptr<Request> request) {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(request));
    }

    void Remove(const std::shared_ptr<Request>& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.remove(request);
    }

    // The device has ended `request`: `fill(srb)` writes its outcome into the
    // block (its status last), unless the request was let go meanwhile.
    template <class Fill>
    void Complete(const std::shared_ptr<Request>& request, Fill fill) {
        {
            std::lock_guard<std::mutex> lock(request->mutex);
            if (!request->finished) {
                fill(*request->srb);
                request->finished = true;
            }
        }
        Remove(request);
    }

    // SC_ABORT_SRB: the running request of the block it names is let go at
    // once with SS_ABORTED, after `cancel(request)` has asked the device to
    // end it early. The abort itself always completes.
    template <class Cancel>
    uint32_t Abort(SRB_Abort& abort, Cancel cancel) {
        std::shared_ptr<Request> found;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = requests_.begin(); it != requests_.end(); ++it) {
                if ((*it)->srb != abort.SRB_ToAbort) continue;
                found = *it;
                requests_.erase(it);
                break;
            }
        }
        if (found) {
            cancel(*found);
            std::lock_guard<std::mutex> lock(found->mutex);
            if (!found->finished) SetSrbStatus(*found->srb, SS_ABORTED);
            found->finished = true;
        }
        StoreSrbStatus(abort.SRB_Status, SS_COMP);
        return SS_COMP;
    }

    // On unload: every running request is given up, its block no longer
    // touched, and handed back so the device can be asked to end it.
    std::list<std::shared_ptr<Request>> GiveUpAll() {
        std::list<std::shared_ptr<Request>> running;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running.swap(requests_);
        }
        for (auto& request : running) {
            std::lock_guard<std::mutex> lock(request->mutex);
            request->finished = true;
        }
        return running;
    }

private:
    std::mutex mutex_;
    std::list<std::shared_ptr<Request>> requests_;
};

// The entry points of a loaded manager. They hold the manager's state only
// weakly: once it is gone, getSupportInfo answers `unloadedSupportInfo` and
// sendCommand refuses every block. `State` offers SupportInfo(),
// Execute(SRB_ExecSCSICmd&, const std::shared_ptr<State>& self) and
// Abort(SRB_Abort&); a State that also offers
//  - Execute(srb, self, int64_t limitMs) gets sendCommandWithin and
//    longestRequestMs (its static kLongestRequestMs);
//  - DeviceType(SRB_GDEVBlock&) answers SC_GET_DEV_TYPE;
//  - StoredInquiry(adapter, target, uint8_t* inquiry36) gets storedInquiry.
template <class State>
AspiEntryPoints ManagerEntryPoints(const std::shared_ptr<State>& state, uint32_t unloadedSupportInfo) {
    constexpr bool kWithLimit = requires(State& s, SRB_ExecSCSICmd& b, const std::shared_ptr<State>& self) {
        s.Execute(b, self, int64_t{});
    };
    std::weak_ptr<State> weak = state;
    AspiEntryPoints entry;
    entry.getSupportInfo = [weak, unloadedSupportInfo]() -> uint32_t {
        auto s = weak.lock();
        return s ? s->SupportInfo() : unloadedSupportInfo;
    };
    auto send = [weak](void* block, int64_t limitMs) -> uint32_t {
        auto* header = static_cast<SRB_Header*>(block);
        auto s = weak.lock();
        if (!s) {
            header->SRB_Status = SS_INVALID_HA;
            return SS_INVALID_HA;
        }
        if (header->SRB_Cmd == SC_EXEC_SCSI_CMD) {
            auto& srb = *static_cast<SRB_ExecSCSICmd*>(block);
            if constexpr (kWithLimit) return s->Execute(srb, s, limitMs);
            else return s->Execute(srb, s);
        }
        if (header->SRB_Cmd == SC_ABORT_SRB) return s->Abort(*static_cast<SRB_Abort*>(block));
        if constexpr (requires(State& st, SRB_GDEVBlock& g) { st.DeviceType(g); }) {
            if (header->SRB_Cmd == SC_GET_DEV_TYPE) return s->DeviceType(*static_cast<SRB_GDEVBlock*>(block));
        }
        header->SRB_Status = SS_INVALID_SRB;
        return SS_INVALID_SRB;
    };
    entry.sendCommand = [send](void* block) -> uint32_t { return send(block, -1); };
    if constexpr (kWithLimit) {
        entry.sendCommandWithin = send;
        entry.longestRequestMs = State::kLongestRequestMs;
    }
    if constexpr (requires(State& s, uint8_t* bytes) { s.StoredInquiry(uint8_t{}, uint8_t{}, bytes); }) {
        entry.storedInquiry = [weak](uint8_t adapter, uint8_t target, uint8_t* inquiry36) {
            auto s = weak.lock();
            return s && s->StoredInquiry(adapter, target, inquiry36);
        };
    }
    return entry;
}

}  // namespace fw
