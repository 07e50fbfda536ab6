// A scripted ASPI manager for the SCSI link's tests (all platforms).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scsi/aspi.h"

namespace fw::test {

// How the manager ends one request.
struct Outcome {
    uint8_t aspiStatus = SS_COMP;
    uint8_t targetStatus = 0;
    uint8_t senseByte2 = 0;  // flags and key
    uint8_t asc = 0;
    uint8_t ascq = 0;
    bool never = false;  // stays pending until aborted (or for ever)

    static Outcome Good() { return {}; }
    static Outcome Check(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t aspi = SS_ERR) {
        return {aspi, kTargetCheckCondition, key, asc, ascq, false};
    }
    static Outcome Transport(uint8_t aspi) { return {aspi, 0, 0, 0, 0, false}; }
    static Outcome Target(uint8_t status) { return {SS_COMP, status, 0, 0, 0, false}; }
    static Outcome Hang() { return {SS_PENDING, 0, 0, 0, 0, true}; }
};

struct Device {
    uint8_t typeByte = 0x06;
    std::string vendor = "Q.L.Z.  ";
    std::string product = "JQ-Z407 fb      ";
    std::string revision = "1.00";
};

// One request as the manager received it.
struct Sent {
    uint8_t cmd, haId, flags, target, lun, senseLen, cdbLen;
    uint32_t bufLen;
    const uint8_t* buffer;
    void* postProc;
    std::vector<uint8_t> cdb;  // SRB_CDBLen bytes
    bool restZero;             // CDB bytes beyond SRB_CDBLen and the reserved fields
    std::vector<uint8_t> dataOut = {};  // the bytes at SRB_BufPointer of an outgoing request
};

class FakeAspi : public AspiLoader {
public:
    LoadResult loadResult = LoadResult::Loaded;
    uint32_t supportInfo = 0x0101;                 // ready, one adapter
    std::map<std::pair<int, int>, Device> devices;  // by (adapter, target ID)
    std::map<uint8_t, std::deque<Outcome>> script;  // by operation code; then GOOD
    bool completeOnThread = false;  // finish each request a moment later from another thread
    bool honourAbort = true;        // an abort ends the hanging request with SS_ABORTED
    std::function<void(const Sent&)> onSend;

    std::vector<Sent> sent;
    std::vector<void*> aborted;
    int loads = 0, unloads = 0, supportCalls = 0;
    // Asked to keep the manager loaded; each Unload from then on lets nothing go.
    bool kept = false;
    int releases = 0;  // the Unloads that let the manager go

    // Once its thread has ended the fake writes into nothing more: what a link
    // left with it may be freed.
    ~FakeAspi() override {
        Join();
        FreeOutstanding();
    }

    LoadResult Load(AspiEntryPoints& entry) override {
        ++loads;
        if (loadResult == LoadResult::NoLibrary) return loadResult;
        entry.getSupportInfo = [this] { ++supportCalls; return supportInfo; };
        if (loadResult == LoadResult::Loaded)
            entry.sendCommand = [this](void* srb) { return Send(srb); };
        return loadResult;
    }
    void Unload() override {
        ++unloads;
        if (!kept) ++releases;
    }
    void KeepLoaded() override { kept = true; }

    std::vector<Sent> SentWith(uint8_t opcode) const {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (!s.cdb.empty() && s.cdb[0] == opcode) out.push_back(s);
        return out;
    }

private:
    uint32_t Send(void* block) {
        Join();
        auto* header = static_cast<SRB_Header*>(block);
        if (header->SRB_Cmd == SC_ABORT_SRB) {
            auto* abort = static_cast<SRB_Abort*>(block);
            aborted.push_back(abort->SRB_ToAbort);
            if (honourAbort) static_cast<SRB_ExecSCSICmd*>(abort->SRB_ToAbort)->SRB_Status = SS_ABORTED;
            abort->SRB_Status = SS_COMP;
            return SS_COMP;
        }
        auto* srb = static_cast<SRB_ExecSCSICmd*>(block);
        Record(*srb);
        if (onSend) onSend(sent.back());
        Outcome outcome = Decide(*srb);
        if (outcome.never) return SS_PENDING;
        if (completeOnThread) {
            // Long enough that a wait on a busy machine is seen pumping meanwhile.
            worker_ = std::thread([srb, outcome] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                Complete(*srb, outcome);
            });
        } else {
            Complete(*srb, outcome);
        }
        return SS_PENDING;
    }

    void Record(const SRB_ExecSCSICmd& srb) {
        Sent s{srb.SRB_Cmd, srb.SRB_HaId, srb.SRB_Flags, srb.SRB_Target, srb.SRB_Lun,
               srb.SRB_SenseLen, srb.SRB_CDBLen, srb.SRB_BufLen, srb.SRB_BufPointer,
               srb.SRB_PostProc, {}, true};
        s.cdb.assign(srb.CDBByte, srb.CDBByte + (srb.SRB_CDBLen <= 16 ? srb.SRB_CDBLen : 16));
        if ((srb.SRB_Flags & SRB_DIR_OUT) && srb.SRB_BufPointer != nullptr)
            s.dataOut.assign(srb.SRB_BufPointer, srb.SRB_BufPointer + srb.SRB_BufLen);
        for (size_t i = s.cdb.size(); i < 16; ++i) s.restZero &= srb.CDBByte[i] == 0;
        for (uint8_t b : srb.SRB_Rsvd2) s.restZero &= b == 0;
        s.restZero &= srb.SRB_Hdr_Rsvd == 0 && srb.SRB_Rsvd1 == 0 && srb.SRB_HaStat == 0 &&
                      srb.SRB_TargStat == 0 && srb.SRB_Status == SS_PENDING;
        sent.push_back(std::move(s));
    }

    Outcome Decide(SRB_ExecSCSICmd& srb) {
        const uint8_t opcode = srb.CDBByte[0];
        auto it = script.find(opcode);
        if (it != script.end() && !it->second.empty()) {
            Outcome o = it->second.front();
            it->second.pop_front();
            return o;
        }
        if (opcode != 0x12) return Outcome::Good();
        if (srb.SRB_HaId >= (supportInfo & 0xFF)) return Outcome::Transport(SS_INVALID_HA);
        auto dev = devices.find({srb.SRB_HaId, srb.SRB_Target});
        if (dev == devices.end()) return Outcome::Transport(SS_NO_DEVICE);
        uint8_t reply[96] = {};
        reply[0] = dev->second.typeByte;
        std::memcpy(reply + 8, dev->second.vendor.data(), std::min<size_t>(8, dev->second.vendor.size()));
        std::memcpy(reply + 16, dev->second.product.data(), std::min<size_t>(16, dev->second.product.size()));
        std::memcpy(reply + 32, dev->second.revision.data(), std::min<size_t>(4, dev->second.revision.size()));
        std::memcpy(srb.SRB_BufPointer, reply, std::min<size_t>(96, srb.SRB_BufLen));
        return Outcome::Good();
    }

    static void Complete(SRB_ExecSCSICmd& srb, const Outcome& o) {
        srb.SRB_TargStat = o.targetStatus;
        if (o.targetStatus == kTargetCheckCondition) {
            std::memset(srb.SenseArea, 0, sizeof srb.SenseArea);
            srb.SenseArea[0] = 0x70;
            srb.SenseArea[2] = o.senseByte2;
            srb.SenseArea[12] = o.asc;
            srb.SenseArea[13] = o.ascq;
        }
        // Everything else is in place before the status says so.
        std::atomic_thread_fence(std::memory_order_release);
        srb.SRB_Status = o.aspiStatus;
    }

    void Join() {
        if (worker_.joinable()) worker_.join();
    }

    std::thread worker_;
};

}  // namespace fw::test
