// The built-in ASPI manager of Windows NT and later: the SCSI pass-through
// interface of the Windows storage stack behind the ASPI-manager seam (Win32).
//
// Every SCSI port that opens as \\.\ScsiN: is asked for its buses and units
// (IOCTL_SCSI_GET_INQUIRY_DATA); each (port, bus) pair becomes one adapter,
// in ascending port and then bus order. A request goes to its unit as
// IOCTL_SCSI_PASS_THROUGH_DIRECT on the port's handle, opened for overlapped
// I/O, so sendCommand returns at once and SRB_Status stays pending until a
// waiting thread sees the I/O end. Data moves through a buffer of the
// manager's own, never the caller's, so an aborted request that the driver
// finishes late cannot write into memory the caller has taken back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scsi/aspi.h"
#include "scsi/passthrough_inquiry.h"

namespace fw {

// The Windows calls the manager makes, replaceable so tests can stand in for
// the storage stack. Each behaves as the Windows call of its name: failure is
// INVALID_HANDLE_VALUE or FALSE with the reason in GetLastError().
// deviceIoControl on the overlapped handle may instead return FALSE with
// ERROR_IO_PENDING; getOverlappedResult with `wait` TRUE then returns once
// that I/O has ended, and cancelIoEx asks for it to end early.
// deviceIoControl, getOverlappedResult and cancelIoEx may be called from
// several threads at once.
struct PassThroughCalls {
    std::function<HANDLE(const char* path, DWORD access, DWORD share, DWORD flags)> createFile;
    std::function<BOOL(HANDLE)> closeHandle;
    std::function<BOOL(HANDLE, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned, OVERLAPPED* overlapped)>
        deviceIoControl;
    std::function<BOOL(HANDLE, OVERLAPPED*, DWORD* transferred, BOOL wait)> getOverlappedResult;
    std::function<BOOL(HANDLE, OVERLAPPED*)> cancelIoEx;
};

// The real Windows calls.
PassThroughCalls RealPassThroughCalls();

// Ports tried: \\.\Scsi0: to \\.\Scsi63: (numbers can have gaps).
inline constexpr int kMaxScsiPorts = 64;

// The time the port driver allows a request handed on without a limit of its
// own (plain sendCommand), in seconds. A request with a limit
// (sendCommandWithin) gets that limit and a few seconds more.
inline constexpr ULONG kPassThroughTimeoutSeconds = 11 * 60;

// Largest IOCTL_SCSI_GET_INQUIRY_DATA reply asked for.
inline constexpr DWORD kMaxInquiryReply = 256 * 1024;

// One adapter of the current load.
struct PassThroughAdapter {
    int port = 0;       // N of \\.\ScsiN:
    uint8_t path = 0;   // the bus on that port
    std::vector<PortUnit> units;
};

class PassThroughAspiLoader final : public AspiLoader {
public:
    // `note` is told what a user may want to know: ports refused or failing,
    // scanners that a driver holds, or that no port exists; it may be empty.
    explicit PassThroughAspiLoader(PassThroughCalls calls = RealPassThroughCalls(),
                                   std::function<void(const std::string&)> note = {});
    ~PassThroughAspiLoader() override;
    PassThroughAspiLoader(const PassThroughAspiLoader&) = delete;
    PassThroughAspiLoader& operator=(const PassThroughAspiLoader&) = delete;

    // Opens the ports and reads their buses. Loaded when at least one port
    // gave its buses; NoAccess when none did and some refused for lack of
    // rights; NoLibrary otherwise (no port at all).
    LoadResult Load(AspiEntryPoints& entry) override;
    // Cancels running requests (their blocks are no longer touched) and lets
    // the ports go; each handle closes once its last request has ended.
    void Unload() override;

    // The adapters of the current load, in adapter order.
    std::vector<PassThroughAdapter> Adapters() const;

    struct State;

private:
    PassThroughCalls calls_;
    std::function<void(const std::string&)> note_;
    std::shared_ptr<State> state_;
};

}  // namespace fw
