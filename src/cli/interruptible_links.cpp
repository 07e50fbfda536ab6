// A serial port and an ASPI manager that give up once a stop was requested,
// and what the command line says about the stop (all platforms).
#include "cli/interrupt.h"

#include "core/interrupt.h"

namespace fw {

int InterruptExitStatus(int signal) { return 128 + signal; }

std::string InterruptMessage(int signal, const std::string& where) {
    return std::string("stopped by ") + InterruptName(signal) + " " +
           (where.empty() ? "after the command had run to its end" : where);
}

bool InterruptiblePort::Open(const char* name) { return !InterruptRequested() && port_->Open(name); }

int InterruptiblePort::Read(uint8_t* buffer, size_t count) {
    return InterruptRequested() ? -1 : port_->Read(buffer, count);
}

int InterruptiblePort::Write(const uint8_t* data, size_t count) {
    return InterruptRequested() ? -1 : port_->Write(data, count);
}

namespace {

// Whether a request block is refused for a stop (SS_ABORTED written into it).
bool RefusedForStop(void* srb) {
    auto* header = static_cast<SRB_Header*>(srb);
    if (header->SRB_Cmd != SC_EXEC_SCSI_CMD || !InterruptRequested()) return false;
    header->SRB_Status = SS_ABORTED;
    return true;
}

}  // namespace

AspiLoader::LoadResult InterruptibleAspi::Load(AspiEntryPoints& entry) {
    const LoadResult result = loader_.Load(entry);
    if (!entry.sendCommand) return result;
    entry.sendCommand = [send = entry.sendCommand](void* srb) -> uint32_t {
        return RefusedForStop(srb) ? SS_ABORTED : send(srb);
    };
    if (entry.sendCommandWithin)
        entry.sendCommandWithin = [send = entry.sendCommandWithin](void* srb, int64_t limitMs) -> uint32_t {
            return RefusedForStop(srb) ? SS_ABORTED : send(srb, limitMs);
        };
    return result;
}

}  // namespace fw
