// The built-in ASPI manager over the Windows SCSI pass-through interface (Win32).
#include "scsi/passthrough_aspi_win32.h"

#include <winioctl.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "scsi/aspi_requests.h"

namespace fw {

// The reply of IOCTL_SCSI_GET_INQUIRY_DATA is read by byte offsets; they must
// be the toolchain's.
static_assert(offsetof(SCSI_ADAPTER_BUS_INFO, BusData) == kBusInfoBusData);
static_assert(sizeof(SCSI_BUS_DATA) == kBusDataSize);
static_assert(offsetof(SCSI_BUS_DATA, NumberOfLogicalUnits) == kBusDataUnits);
static_assert(offsetof(SCSI_BUS_DATA, InitiatorBusId) == kBusDataInitiator);
static_assert(offsetof(SCSI_BUS_DATA, InquiryDataOffset) == kBusDataInquiryOffset);
static_assert(offsetof(SCSI_INQUIRY_DATA, PathId) == kUnitPathId);
static_assert(offsetof(SCSI_INQUIRY_DATA, TargetId) == kUnitTargetId);
static_assert(offsetof(SCSI_INQUIRY_DATA, Lun) == kUnitLun);
static_assert(offsetof(SCSI_INQUIRY_DATA, DeviceClaimed) == kUnitClaimed);
static_assert(offsetof(SCSI_INQUIRY_DATA, InquiryDataLength) == kUnitInquiryLength);
static_assert(offsetof(SCSI_INQUIRY_DATA, NextInquiryDataOffset) == kUnitNextOffset);
static_assert(offsetof(SCSI_INQUIRY_DATA, InquiryData) == kUnitInquiryData);

// The request the port driver reads: its pointer field makes the 64-bit
// layout longer than the 32-bit one.
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014);
static_assert(IOCTL_SCSI_GET_INQUIRY_DATA == 0x4100C);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, ScsiStatus) == 2);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, PathId) == 3);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TargetId) == 4);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Lun) == 5);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, CdbLength) == 6);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoLength) == 7);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == 8);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44);
#else
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 24);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 32);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 36);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56);
#endif

namespace {

inline constexpr size_t kMaxCdb = 16;
// Page alignment satisfies the alignment any adapter asks of a direct buffer.
inline constexpr size_t kBufferAlignment = 4096;

// The request and the sense bytes the port driver writes after it.
struct PassThroughBlock {
    SCSI_PASS_THROUGH_DIRECT sptd;
    ULONG filler;  // keeps the sense area aligned
    UCHAR sense[32];
};

std::string ErrorText(const std::string& what, DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = what + ": error " + std::to_string(error);
    if (length != 0 && text != nullptr) {
        std::string system(text, length);
        while (!system.empty() && (system.back() == '\n' || system.back() == '\r' || system.back() == ' '))
            system.pop_back();
        message += " (" + system + ")";
    }
    if (text != nullptr) LocalFree(text);
    return message;
}

std::string PortName(int port) { return "\\\\.\\Scsi" + std::to_string(port) + ":"; }

// An open port, closed when the last request using it has ended.
struct Port {
    Port(const PassThroughCalls& systemCalls, HANDLE portHandle) : calls(systemCalls), handle(portHandle) {}
    ~Port() { calls.closeHandle(handle); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    PassThroughCalls calls;
    HANDLE handle;
};

struct Adapter {
    PassThroughAdapter info;
    std::shared_ptr<Port> port;
};

// One request handed to the port driver, with everything the driver may
// write until the I/O has ended.
struct Request : AspiRequest {
    Request() = default;
    ~Request() {
        if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    std::shared_ptr<Port> port;
    uint32_t unit = 0;  // adapter, target and LUN: its line
    PassThroughBlock block{};
    OVERLAPPED overlapped{};
    std::vector<uint8_t> storage;
    uint8_t* data = nullptr;
    size_t length = 0;
    bool dataIn = false;
};

// What an ASPI manager leaves in the block when the I/O has ended: `ok` and
// `error` as the Windows call gave them.
void FillBlock(const Request& request, SRB_ExecSCSICmd& srb, bool ok, DWORD error) {
    if (!ok) {
        if (error == ERROR_OPERATION_ABORTED) {
            SetSrbStatus(srb, SS_ABORTED);
            return;
        }
        srb.SRB_HaStat = error == ERROR_SEM_TIMEOUT              ? HASTAT_TIMEOUT
                         : error == ERROR_DEVICE_NOT_CONNECTED ? HASTAT_SEL_TO
                                                                 : 0;
        SetSrbStatus(srb, SS_ERR);
        return;
    }
    const SCSI_PASS_THROUGH_DIRECT& sptd = request.block.sptd;
    const uint8_t status = static_cast<uint8_t>(sptd.ScsiStatus & 0xFE);
    if (status == kTargetCheckCondition) {
        // Automatic request sense: as many bytes as the caller asked for and
        // the driver gave, at most what the block's sense area holds.
        srb.SRB_TargStat = kTargetCheckCondition;
        const size_t senseLength = std::min({size_t{sptd.SenseInfoLength}, sizeof request.block.sense,
                                             size_t{srb.SRB_SenseLen}, sizeof srb.SenseArea});
        std::memcpy(srb.SenseArea, request.block.sense, senseLength);
        SetSrbStatus(srb, SS_ERR);
        return;
    }
    srb.SRB_TargStat = status;
    if (request.dataIn) {
        const size_t received = std::min(size_t{sptd.DataTransferLength}, request.length);
        std::memcpy(srb.SRB_BufPointer, request.data, received);
    }
    SetSrbStatus(srb, SS_COMP);
}

}  // namespace

struct PassThroughAspiLoader::State {
    explicit State(PassThroughCalls systemCalls) : calls(std::move(systemCalls)) {}

    PassThroughCalls calls;
    mutable std::mutex mutex;
    std::vector<Adapter> adapters;
    RunningRequests<Request> running;
    // Each unit's requests in order: the first is with the driver, the others
    // wait for it to end, so one unit gets one request at a time while other
    // units are served side by side.
    std::map<uint32_t, std::deque<std::shared_ptr<Request>>> lines;

    uint32_t SupportInfo() const {
        std::lock_guard<std::mutex> lock(mutex);
        return ReadySupportInfo(adapters.size());
    }

    // The longest limit the pass-through request takes: its TimeOutValue is whole seconds in a ULONG.
    static constexpr int64_t kLongestRequestMs = int64_t{0xFFFFFFFF} * 1000;

    // The unit at adapter:target (logical unit 0) as the port listed it; none
    // for a unit a class driver holds, which the manager never addresses.
    const PortUnit* UnitAt(uint8_t adapterNumber, uint8_t target) const {
        if (adapterNumber >= adapters.size()) return nullptr;
        for (const PortUnit& unit : adapters[adapterNumber].info.units)
            if (unit.targetId == target && unit.lun == 0 && !unit.claimed) return &unit;
        return nullptr;
    }

    // From the inquiry data the port keeps: no request reaches the unit.
    uint32_t DeviceType(SRB_GDEVBlock& query) const {
        std::lock_guard<std::mutex> lock(mutex);
        uint8_t status = SS_COMP;
        const PortUnit* unit = UnitAt(query.SRB_HaId, query.SRB_Target);
        if (query.SRB_HaId >= adapters.size()) status = SS_INVALID_HA;
        else if (!unit || query.SRB_Lun != 0) status = SS_NO_DEVICE;
        else query.SRB_DeviceType = unit->DeviceType();
        StoreSrbStatus(query.SRB_Status, status);
        return status;
    }

    bool StoredInquiry(uint8_t adapterNumber, uint8_t target, uint8_t* inquiry36) const {
        std::lock_guard<std::mutex> lock(mutex);
        const PortUnit* unit = UnitAt(adapterNumber, target);
        // Without vendor, product and revision the port's record tells too little.
        if (!unit || unit->inquiry.size() < kPortInquiryKept) return false;
        std::memcpy(inquiry36, unit->inquiry.data(), kPortInquiryKept);
        return true;
    }

    uint32_t Execute(SRB_ExecSCSICmd& srb, const std::shared_ptr<State>& self, int64_t limitMs) {
        auto request = std::make_shared<Request>();
        uint8_t path = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (srb.SRB_HaId >= adapters.size()) return RefuseSrb(srb, SS_INVALID_HA);
            const Adapter& adapter = adapters[srb.SRB_HaId];
            const auto& units = adapter.info.units;
            auto unit = std::find_if(units.begin(), units.end(), [&](const PortUnit& u) {
                return u.targetId == srb.SRB_Target && u.lun == srb.SRB_Lun;
            });
            // The port refuses requests to a unit that a class driver holds.
            if (unit == units.end() || unit->claimed) return RefuseSrb(srb, SS_NO_DEVICE);
            request->port = adapter.port;
            path = adapter.info.path;
        }
        if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > kMaxCdb) return RefuseSrb(srb, SS_INVALID_SRB);
        request->srb = &srb;
        request->length = srb.SRB_BufPointer != nullptr ? srb.SRB_BufLen : 0;
        request->dataIn = request->length != 0 && (srb.SRB_Flags & SRB_DIR_IN) != 0;
        request->storage.assign(request->length + kBufferAlignment, 0);
        void* aligned = request->storage.data();
        size_t space = request->storage.size();
        request->data = static_cast<uint8_t*>(std::align(kBufferAlignment, request->length, aligned, space));
        if (request->length != 0 && !request->dataIn)
            std::memcpy(request->data, srb.SRB_BufPointer, request->length);

        SCSI_PASS_THROUGH_DIRECT& sptd = request->block.sptd;
        sptd.Length = sizeof sptd;
        sptd.PathId = path;
        sptd.TargetId = srb.SRB_Target;
        sptd.Lun = srb.SRB_Lun;
        sptd.CdbLength = srb.SRB_CDBLen;
        std::memcpy(sptd.Cdb, srb.CDBByte, srb.SRB_CDBLen);
        sptd.SenseInfoLength = sizeof request->block.sense;
        sptd.SenseInfoOffset = offsetof(PassThroughBlock, sense);
        sptd.DataIn = request->length == 0 ? SCSI_IOCTL_DATA_UNSPECIFIED
                      : request->dataIn    ? SCSI_IOCTL_DATA_IN
                                           : SCSI_IOCTL_DATA_OUT;
        sptd.DataTransferLength = static_cast<ULONG>(request->length);
        sptd.DataBuffer = request->length != 0 ? request->data : nullptr;
        // The request's own limit, in whole seconds, rounded up.
        sptd.TimeOutValue = limitMs < 0 ? kPassThroughTimeoutSeconds
                                        : static_cast<ULONG>((TransportLimitMs(limitMs, kLongestRequestMs) + 999) / 1000);

        request->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (request->overlapped.hEvent == nullptr) return RefuseSrb(srb, SS_ERR);
        request->unit = static_cast<uint32_t>(srb.SRB_HaId) << 16 | static_cast<uint32_t>(srb.SRB_Target) << 8 |
                        srb.SRB_Lun;
        srb.SRB_Status = SS_PENDING;
        running.Add(request);
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto& line = lines[request->unit];
            line.push_back(request);
            if (line.size() > 1) return SS_PENDING;  // handed on when the one before it ends
        }
        Issue(request, self);
        return srb.SRB_Status;  // final when the driver ended it at once
    }

    // Hands `request` to the driver; it ends through Finish, at once or from a waiting thread.
    void Issue(const std::shared_ptr<Request>& request, const std::shared_ptr<State>& self) {
        const HANDLE handle = request->port->handle;
        DWORD returned = 0;
        const BOOL ok = calls.deviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request->block,
                                              sizeof request->block, &request->block, sizeof request->block,
                                              &returned, &request->overlapped);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (ok || error != ERROR_IO_PENDING) {
            Finish(request, ok != FALSE, error, self);
            return;
        }
        try {
            std::thread([self, request] { self->Await(request, self); }).detach();
        } catch (const std::system_error&) {
            // Without a thread to see the end, take the request back now.
            calls.cancelIoEx(handle, &request->overlapped);
            Await(request, self);
        }
    }

    void Await(const std::shared_ptr<Request>& request, const std::shared_ptr<State>& self) {
        DWORD transferred = 0;
        const BOOL ok =
            calls.getOverlappedResult(request->port->handle, &request->overlapped, &transferred, TRUE);
        Finish(request, ok != FALSE, ok ? ERROR_SUCCESS : GetLastError(), self);
    }

    void Finish(const std::shared_ptr<Request>& request, bool ok, DWORD error, const std::shared_ptr<State>& self) {
        running.Complete(request, [&](SRB_ExecSCSICmd& srb) { FillBlock(*request, srb, ok, error); });
        // The unit is free: the next in its line goes to the driver; one whose
        // caller gave up while it waited never does.
        std::shared_ptr<Request> next;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto line = lines.find(request->unit);
            if (line == lines.end() || line->second.empty() || line->second.front() != request) return;
            line->second.pop_front();
            while (!line->second.empty()) {
                std::lock_guard<std::mutex> held(line->second.front()->mutex);
                if (!line->second.front()->finished) break;
                line->second.pop_front();
            }
            if (line->second.empty()) {
                lines.erase(line);
                return;
            }
            next = line->second.front();
        }
        Issue(next, self);
    }

    // The outstanding I/O is cancelled, but the caller's block is let go at
    // once, whenever the driver ends the I/O; its buffer was never the driver's.
    uint32_t Abort(SRB_Abort& abort) {
        return running.Abort(abort, [this](Request& request) {
            calls.cancelIoEx(request.port->handle, &request.overlapped);
        });
    }

    // Every running request is given up and every port let go.
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            adapters.clear();
            lines.clear();
        }
        for (auto& request : running.GiveUpAll())
            calls.cancelIoEx(request->port->handle, &request->overlapped);
    }
};

PassThroughCalls RealPassThroughCalls() {
    PassThroughCalls calls;
    calls.createFile = [](const char* path, DWORD access, DWORD share, DWORD flags) {
        return CreateFileA(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    };
    calls.closeHandle = [](HANDLE handle) { return CloseHandle(handle); };
    calls.deviceIoControl = [](HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                               DWORD* returned, OVERLAPPED* overlapped) {
        return DeviceIoControl(handle, code, in, inSize, out, outSize, returned, overlapped);
    };
    calls.getOverlappedResult = [](HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
        return GetOverlappedResult(handle, overlapped, transferred, wait);
    };
    calls.cancelIoEx = [](HANDLE handle, OVERLAPPED* overlapped) { return CancelIoEx(handle, overlapped); };
    return calls;
}

namespace {

// The port's IOCTL_SCSI_GET_INQUIRY_DATA reply, as many bytes as it wrote;
// empty with `error` set when it gave none.
std::vector<uint8_t> ReadInquiryData(const PassThroughCalls& calls, HANDLE handle, DWORD& error) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) {
        error = GetLastError();
        return {};
    }
    std::vector<uint8_t> reply;
    for (DWORD size = 4096;; size *= 2) {
        reply.assign(size, 0);
        DWORD returned = 0;
        ResetEvent(overlapped.hEvent);
        BOOL ok = calls.deviceIoControl(handle, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, reply.data(), size,
                                        &returned, &overlapped);
        error = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && error == ERROR_IO_PENDING) {
            ok = calls.getOverlappedResult(handle, &overlapped, &returned, TRUE);
            error = ok ? ERROR_SUCCESS : GetLastError();
        }
        const bool tooSmall = error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_MORE_DATA;
        if (tooSmall && size < kMaxInquiryReply) continue;
        if (ok || (tooSmall && returned != 0)) {
            // A reply cut short by the largest buffer is read as far as it goes.
            reply.resize(std::min<size_t>(returned, size));
            error = ERROR_SUCCESS;
        } else {
            reply.clear();
        }
        break;
    }
    CloseHandle(overlapped.hEvent);
    return reply;
}

}  // namespace

PassThroughAspiLoader::PassThroughAspiLoader(PassThroughCalls calls, std::function<void(const std::string&)> note)
    : calls_(std::move(calls)), note_(std::move(note)) {}

PassThroughAspiLoader::~PassThroughAspiLoader() { Unload(); }

AspiLoader::LoadResult PassThroughAspiLoader::Load(AspiEntryPoints& entry) {
    Unload();
    entry = AspiEntryPoints{};
    auto state = std::make_shared<State>(calls_);
    auto note = [this](const std::string& text) {
        if (note_) note_(text);
    };

    int opened = 0;   // ports that gave their buses
    int present = 0;  // ports that exist, usable or not
    int refused = 0;
    for (int number = 0; number < kMaxScsiPorts; ++number) {
        const std::string name = PortName(number);
        const HANDLE handle = calls_.createFile(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_OVERLAPPED);
        if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
            const DWORD error = GetLastError();
            if (error == ERROR_ACCESS_DENIED) ++refused;
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                ++present;
                note(ErrorText(name, error));
            }
            continue;
        }
        ++present;
        auto port = std::make_shared<Port>(calls_, handle);
        DWORD error = ERROR_SUCCESS;
        const std::vector<uint8_t> reply = ReadInquiryData(calls_, handle, error);
        if (reply.empty()) {
            if (error == ERROR_ACCESS_DENIED) ++refused;
            note(ErrorText(name + " inquiry data", error));
            continue;
        }
        ++opened;
        const std::vector<PortBus> buses = ParseAdapterBusInfo(reply.data(), reply.size());
        for (size_t path = 0; path < buses.size(); ++path) {
            Adapter adapter;
            adapter.info.port = number;
            adapter.info.path = static_cast<uint8_t>(path);
            adapter.info.units = buses[path].units;
            adapter.port = port;
            for (const PortUnit& unit : adapter.info.units)
                if (unit.claimed && unit.DeviceType() == 6)
                    note(name + " bus " + std::to_string(path) + " target " + std::to_string(unit.targetId) +
                         ": a scanner held by a Windows driver; the built-in manager cannot reach it");
            state->adapters.push_back(std::move(adapter));
        }
    }
    if (opened == 0) {
        if (refused != 0) {
            note("the SCSI ports may be used by an administrator only");
            return LoadResult::NoAccess;
        }
        if (present == 0)
            note("no SCSI port was found (\\\\.\\Scsi0: to \\\\.\\Scsi" + std::to_string(kMaxScsiPorts - 1) + ":)");
        else
            note("no SCSI port could be used");
        return LoadResult::NoLibrary;
    }

    state_ = state;
    entry = ManagerEntryPoints(state, ReadySupportInfo(0));
    return LoadResult::Loaded;
}

void PassThroughAspiLoader::Unload() {
    if (!state_) return;
    state_->Close();
    state_.reset();
}

std::vector<PassThroughAdapter> PassThroughAspiLoader::Adapters() const {
    std::vector<PassThroughAdapter> adapters;
    if (!state_) return adapters;
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const Adapter& adapter : state_->adapters) adapters.push_back(adapter.info);
    return adapters;
}

}  // namespace fw
