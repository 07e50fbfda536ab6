// An ASPI manager over the Linux SCSI generic driver (Linux).
#include "scsi/sg_aspi_posix.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "scsi/aspi_requests.h"

namespace fw {
namespace {

inline constexpr int kDidNoConnect = 0x01;
inline constexpr int kDidTimeOut = 0x03;
inline constexpr int kDidBadTarget = 0x04;
inline constexpr int kDidAbort = 0x05;
inline constexpr int kDidReset = 0x08;
inline constexpr int kDidRequeue = 0x0D;  // what the midlayer gives back after aborting a request at its limit
inline constexpr int kDidTransportDisrupted = 0x0E;
inline constexpr int kDidTransportFailfast = 0x0F;

// The host adapter status an ASPI manager reports for a request the Linux
// SCSI midlayer gave back without the target's status.
uint8_t HostAdapterStatus(int did) {
    switch (did) {
        case kDidNoConnect:
        case kDidBadTarget: return HASTAT_SEL_TO;
        case kDidTimeOut: return HASTAT_TIMEOUT;
        case kDidAbort:
        case kDidRequeue: return HASTAT_COMMAND_TIMEOUT;
        case kDidReset:
        case kDidTransportDisrupted:
        case kDidTransportFailfast: return HASTAT_BUS_RESET;
        default: return 0;
    }
}

// Sense data that a target returned: fixed (0x70, 0x71) or descriptor
// (0x72, 0x73) format. A transport that gave up a request can hand back a
// CHECK CONDITION with empty or zeroed sense, which is no answer of the scanner's.
bool ValidSense(const uint8_t* sense, size_t length) {
    if (length < 8) return false;
    const uint8_t code = sense[0] & 0x7F;
    return code >= 0x70 && code <= 0x73;
}
inline constexpr int kDriverSense = 0x08;

inline constexpr size_t kSysfsInquiryLength = 36;

// An open device node, closed when the last request using it has ended.
struct Node {
    Node(const SgSystemCalls& systemCalls, int descriptor) : calls(systemCalls), fd(descriptor) {}
    ~Node() { calls.close(fd); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    SgSystemCalls calls;
    int fd;
    // Requests to one device go one after another (a request the caller gave
    // up on still holds it until the driver ends it); to others, side by side.
    std::mutex order;
};

struct Target {
    SgDevice device;
    std::shared_ptr<Node> node;
};

// What one request needs, copied out of the caller's block so the thread never
// reads the block while the caller may be reusing it.
struct Job {
    std::shared_ptr<Node> node;
    std::shared_ptr<AspiRequest> request;
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 0;
    int direction = SG_DXFER_NONE;
    std::vector<uint8_t> data;
    unsigned timeoutMs = kSgRequestTimeoutMs;
};

// One line of a sysfs attribute without its newline; false when it cannot be read.
bool ReadAttribute(const std::string& path, std::string& value) {
    std::ifstream in(path);
    if (!in) return false;
    char text[64] = {};
    in.read(text, sizeof text - 1);
    value.assign(text, static_cast<size_t>(in.gcount()));
    while (!value.empty() && (value.back() == '\n' || value.back() == '\0')) value.pop_back();
    return true;
}

std::string ErrorText(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

}  // namespace

struct SgAspiLoader::State {
    explicit State(SgSystemCalls systemCalls) : calls(std::move(systemCalls)) {}

    SgSystemCalls calls;
    std::mutex mutex;
    std::vector<std::vector<Target>> adapters;  // by adapter, sorted by SCSI id
    RunningRequests<AspiRequest> running;

    uint32_t SupportInfo() {
        std::lock_guard<std::mutex> lock(mutex);
        if (adapters.empty()) return kSgNoAdapters;
        return ReadySupportInfo(adapters.size());
    }

    // SG_IO's limit is an unsigned count of milliseconds.
    static constexpr int64_t kLongestRequestMs = 0xFFFFFFFF;

    // What the kernel told at load (SG_GET_SCSI_ID's type): no request reaches the device.
    uint32_t DeviceType(SRB_GDEVBlock& query) {
        std::lock_guard<std::mutex> lock(mutex);
        uint8_t status = SS_COMP;
        const Target* target = TargetAt(query.SRB_HaId, query.SRB_Target);
        if (query.SRB_HaId >= adapters.size()) status = SS_INVALID_HA;
        else if (!target || query.SRB_Lun != 0) status = SS_NO_DEVICE;
        else query.SRB_DeviceType = static_cast<uint8_t>(target->device.type & 0x1F);
        StoreSrbStatus(query.SRB_Status, status);
        return status;
    }

    bool StoredInquiry(uint8_t adapter, uint8_t target, uint8_t* inquiry36) {
        std::lock_guard<std::mutex> lock(mutex);
        const Target* found = TargetAt(adapter, target);
        if (!found || found->device.storedInquiry.size() != kSysfsInquiryLength) return false;
        std::memcpy(inquiry36, found->device.storedInquiry.data(), kSysfsInquiryLength);
        return true;
    }

    // With mutex held.
    const Target* TargetAt(uint8_t adapter, uint8_t scsiId) const {
        if (adapter >= adapters.size()) return nullptr;
        for (const Target& t : adapters[adapter])
            if (t.device.scsiId == scsiId) return &t;
        return nullptr;
    }

    uint32_t Execute(SRB_ExecSCSICmd& srb, const std::shared_ptr<State>& self, int64_t limitMs) {
        Job job;
        if (limitMs >= 0) job.timeoutMs = static_cast<unsigned>(TransportLimitMs(limitMs, kLongestRequestMs));
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (srb.SRB_HaId >= adapters.size()) return RefuseSrb(srb, SS_INVALID_HA);
            const auto& targets = adapters[srb.SRB_HaId];
            auto found = std::find_if(targets.begin(), targets.end(), [&](const Target& t) {
                return t.device.scsiId == srb.SRB_Target;
            });
            if (found == targets.end() || srb.SRB_Lun != 0) return RefuseSrb(srb, SS_NO_DEVICE);
            job.node = found->node;
        }
        job.cdbLength = std::min<uint8_t>(srb.SRB_CDBLen, sizeof job.cdb);
        std::memcpy(job.cdb, srb.CDBByte, job.cdbLength);
        const size_t length = srb.SRB_BufPointer ? srb.SRB_BufLen : 0;
        if (length != 0 && (srb.SRB_Flags & SRB_DIR_IN)) {
            job.direction = SG_DXFER_FROM_DEV;
            job.data.assign(length, 0);
        } else if (length != 0) {
            job.direction = SG_DXFER_TO_DEV;
            job.data.assign(srb.SRB_BufPointer, srb.SRB_BufPointer + length);
        }
        const auto request = std::make_shared<AspiRequest>();
        request->srb = &srb;
        job.request = request;
        srb.SRB_Status = SS_PENDING;
        running.Add(request);
        try {
            std::thread([self, job = std::move(job)]() mutable { self->Run(job); }).detach();
        } catch (const std::system_error&) {
            running.Remove(request);
            return RefuseSrb(srb, SS_ERR);
        }
        return SS_PENDING;
    }

    void Run(Job& job) {
        uint8_t sense[32] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.dxfer_direction = job.direction;
        io.cmd_len = job.cdbLength;
        io.mx_sb_len = sizeof sense;
        io.dxfer_len = static_cast<unsigned>(job.data.size());
        io.dxferp = job.data.empty() ? nullptr : job.data.data();
        io.cmdp = job.cdb;
        io.sbp = sense;
        io.timeout = job.timeoutMs;
        int result = -1;
        {
            std::lock_guard<std::mutex> turn(job.node->order);
            result = calls.ioctl(job.node->fd, SG_IO, &io);
        }
        running.Complete(job.request,
                         [&](SRB_ExecSCSICmd& srb) { FillBlock(srb, result, io, sense, job); });
    }

    // What an ASPI manager leaves in the block when SG_IO has ended.
    static void FillBlock(SRB_ExecSCSICmd& srb, int result, const sg_io_hdr_t& io,
                          const uint8_t* sense, const Job& job) {
        if (result < 0) {
            SetSrbStatus(srb, SS_ERR);
            return;
        }
        if (io.host_status != 0) {
            srb.SRB_HaStat = HostAdapterStatus(io.host_status);
            SetSrbStatus(srb, SS_ERR);
            return;
        }
        const uint8_t status = static_cast<uint8_t>(io.status & 0xFE);
        if (status == kTargetCheckCondition && !ValidSense(sense, io.sb_len_wr)) {
            srb.SRB_HaStat = HASTAT_COMMAND_TIMEOUT;
            SetSrbStatus(srb, SS_ERR);
            return;
        }
        if (status == kTargetCheckCondition) {
            srb.SRB_TargStat = kTargetCheckCondition;
            const size_t senseLength = std::min<size_t>(io.sb_len_wr, SENSE_LEN);
            std::memcpy(srb.SenseArea, sense, senseLength);
            SetSrbStatus(srb, SS_ERR);
            return;
        }
        const int driverError = io.driver_status & 0x0F;
        if (driverError != 0 && driverError != kDriverSense) {
            SetSrbStatus(srb, SS_ERR);
            return;
        }
        srb.SRB_TargStat = status;
        if (job.direction == SG_DXFER_FROM_DEV)
            std::memcpy(srb.SRB_BufPointer, job.data.data(), job.data.size());
        SetSrbStatus(srb, SS_COMP);
    }

    // The driver's request cannot be taken back; the caller's block is let go
    // at once and the request's answer will be dropped.
    uint32_t Abort(SRB_Abort& abort) {
        return running.Abort(abort, [](AspiRequest&) {});
    }

    // Every running request is given up and every node let go.
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            adapters.clear();
        }
        running.GiveUpAll();
    }
};

std::vector<uint8_t> SysfsInquiry(const std::string& sysfsRoot, int sgNumber) {
    if (sysfsRoot.empty()) return {};
    const std::string folder = sysfsRoot + "/class/scsi_generic/sg" + std::to_string(sgNumber) + "/device/";
    std::string type, vendor, model, revision;
    if (!ReadAttribute(folder + "type", type) || !ReadAttribute(folder + "vendor", vendor) ||
        !ReadAttribute(folder + "model", model) || !ReadAttribute(folder + "rev", revision))
        return {};
    int number = -1;
    const auto [end, error] = std::from_chars(type.data(), type.data() + type.size(), number);
    if (error != std::errc() || end != type.data() + type.size() || number < 0 || number > 0x1F) return {};
    std::vector<uint8_t> inquiry(kSysfsInquiryLength, ' ');
    inquiry[0] = static_cast<uint8_t>(number);
    std::fill(inquiry.begin() + 1, inquiry.begin() + 8, uint8_t{0});
    // The kernel prints each field whole, its blanks included.
    auto place = [&inquiry](size_t at, size_t width, const std::string& text) {
        std::copy_n(text.begin(), std::min(width, text.size()), inquiry.begin() + static_cast<std::ptrdiff_t>(at));
    };
    place(8, 8, vendor);
    place(16, 16, model);
    place(32, 4, revision);
    return inquiry;
}

SgSystemCalls RealSgSystemCalls() {
    SgSystemCalls calls;
    calls.sysfsRoot = "/sys";
    calls.open = [](const char* path, int flags) { return ::open(path, flags); };
    calls.close = [](int fd) { return ::close(fd); };
    calls.ioctl = [](int fd, unsigned long request, void* argument) {
        int result;
        do {
            result = ::ioctl(fd, request, argument);
        } while (result < 0 && errno == EINTR);
        return result;
    };
    return calls;
}

SgAspiLoader::SgAspiLoader(SgSystemCalls calls, std::function<void(const std::string&)> note)
    : calls_(std::move(calls)), note_(std::move(note)) {}

SgAspiLoader::~SgAspiLoader() { Unload(); }

AspiLoader::LoadResult SgAspiLoader::Load(AspiEntryPoints& entry) {
    Unload();
    auto state = std::make_shared<State>(calls_);

    std::map<int, std::vector<Target>> byHost;
    for (int i = 0; i < kMaxSgDevices; ++i) {
        const std::string path = "/dev/sg" + std::to_string(i);
        const int fd = calls_.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error != ENOENT && error != ENXIO && error != ENODEV && note_)
                note_(ErrorText(path, error));
            continue;
        }
        auto node = std::make_shared<Node>(calls_, fd);
        sg_scsi_id id{};
        if (calls_.ioctl(fd, SG_GET_SCSI_ID, &id) < 0) {
            if (note_) note_(ErrorText(path, errno));
            continue;
        }
        if (id.lun != 0) continue;  // the scanner answers at logical unit 0
        SgDevice device{path, 0, id.host_no, id.channel, id.scsi_id, id.lun, id.scsi_type, SysfsInquiry(calls_.sysfsRoot, i)};
        // A device whose type changed since the kernel read it is not the one sysfs describes.
        if (!device.storedInquiry.empty() && (device.storedInquiry[0] & 0x1F) != (id.scsi_type & 0x1F))
            device.storedInquiry.clear();
        byHost[id.host_no].push_back(Target{device, node});
    }
    for (auto& [host, targets] : byHost) {
        std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
            return a.device.scsiId != b.device.scsiId ? a.device.scsiId < b.device.scsiId
                                                      : a.device.channel < b.device.channel;
        });
        // An id seen on a second channel of the same host is not reachable.
        targets.erase(std::unique(targets.begin(), targets.end(),
                                  [](const Target& a, const Target& b) {
                                      return a.device.scsiId == b.device.scsiId;
                                  }),
                      targets.end());
        state->adapters.push_back(std::move(targets));
    }

    state_ = state;
    entry = ManagerEntryPoints(state, kSgNoAdapters);
    return LoadResult::Loaded;
}

void SgAspiLoader::Unload() {
    if (!state_) return;
    state_->Close();
    state_.reset();
}

std::vector<SgDevice> SgAspiLoader::Devices() const {
    std::vector<SgDevice> devices;
    if (!state_) return devices;
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (size_t adapter = 0; adapter < state_->adapters.size(); ++adapter)
        for (const auto& target : state_->adapters[adapter]) {
            devices.push_back(target.device);
            devices.back().adapter = static_cast<int>(adapter);
        }
    return devices;
}

}  // namespace fw
