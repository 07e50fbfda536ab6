// An ASPI manager over the Linux SCSI generic driver (SG_IO on /dev/sg*), so the
// command line finds and updates scanners natively (Linux).
//
// Every /dev/sgN that opens and answers SG_GET_SCSI_ID is a device. Each SCSI
// host becomes one adapter (adapter numbers in ascending host order); a
// device is reached by its SCSI id as the target, logical unit 0 only.
// Requests run on a thread of their own so that sendCommand returns at once
// and the caller polls SRB_Status as with any ASPI manager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scsi/aspi.h"

namespace fw {

// The system calls the manager makes, replaceable so tests can stand in for
// the driver. Each returns what the system call returns (-1 with errno set on
// failure). `ioctl` may be called from several threads at once.
struct SgSystemCalls {
    std::function<int(const char* path, int flags)> open;
    std::function<int(int fd)> close;
    std::function<int(int fd, unsigned long request, void* argument)> ioctl;
    // Where the kernel's sysfs is mounted ("/sys"); its
    // class/scsi_generic/sgN/device/{type,vendor,model,rev} tell what the
    // kernel read from each device when it attached it. Empty: not read.
    std::string sysfsRoot;
};

// The real open, close and ioctl.
SgSystemCalls RealSgSystemCalls();

// How many /dev/sgN names are tried.
inline constexpr int kMaxSgDevices = 256;

// The time the driver allows a request handed on without a limit of its own
// (plain sendCommand). A request with a limit (sendCommandWithin) gets that
// limit and a few seconds more, so the kernel gives it back soon after the
// caller's own wait has ended.
inline constexpr unsigned kSgRequestTimeoutMs = 11 * 60 * 1000;

// GetASPI32SupportInfo when no device could be used: status 0xE8, no adapters
// (what a manager without host adapters reports).
inline constexpr uint32_t kSgNoAdapters = 0x0000E800;

// One device found while loading.
struct SgDevice {
    std::string path;
    int adapter = 0;  // the ASPI adapter number the manager gives its host
    int hostNumber = 0;
    int channel = 0;
    int scsiId = 0;
    int lun = 0;
    int type = 0;
    // The INQUIRY data's first 36 bytes as sysfs tells them (type, vendor,
    // model, revision); empty when sysfs did not tell.
    std::vector<uint8_t> storedInquiry;
};

// The first 36 bytes of INQUIRY data as the kernel read them when it attached
// /dev/sgN, from `sysfsRoot`/class/scsi_generic/sgN/device/: type, vendor,
// model and rev, blank-padded to 8, 16 and 4 bytes; empty when any is missing.
std::vector<uint8_t> SysfsInquiry(const std::string& sysfsRoot, int sgNumber);

class SgAspiLoader final : public AspiLoader {
public:
    // `note` is told why a device node could not be used (for example no
    // permission); it may be empty.
    explicit SgAspiLoader(SgSystemCalls calls = RealSgSystemCalls(),
                          std::function<void(const std::string&)> note = {});
    ~SgAspiLoader() override;
    SgAspiLoader(const SgAspiLoader&) = delete;
    SgAspiLoader& operator=(const SgAspiLoader&) = delete;

    // Opens the device nodes and fills `entry`. Always Loaded: a machine
    // without usable devices answers the support call with kSgNoAdapters.
    LoadResult Load(AspiEntryPoints& entry) override;
    // Closes the device nodes. Requests still running are abandoned: their
    // blocks are no longer touched, and each node closes once its request ends.
    void Unload() override;

    // The devices of the current load, by adapter and then SCSI id.
    std::vector<SgDevice> Devices() const;

    struct State;

private:
    SgSystemCalls calls_;
    std::function<void(const std::string&)> note_;
    std::shared_ptr<State> state_;
};

}  // namespace fw
