// One run per scanner: the advisory lock a send holds on its device from before its first request to its end (all platforms).
#pragma once

#include <cstdint>
#include <string>

#include "scsi/scsi_link.h"

namespace fw {

// A device held by this run; let go when destroyed. On Linux a flock on the
// device node (or on the simulated scanner's lock file); on Windows a named
// mutex that the dialog program takes too, owned by the thread that took it.
class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock() { Release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    void Release();
    bool Held() const { return handle_ != kNone; }

private:
    friend bool TakeDeviceLock(const std::string& key, bool create, DeviceLock& lock, std::string& heldBy);
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone;
};

// Takes the lock named by `key` (Linux: a file to flock, made first when
// `create`; Windows: the mutex's name without its "Local\" prefix). False with
// `heldBy` saying who holds it ("process 1234", or "another program" where the
// system does not tell) when it is taken; a key that cannot be opened at all is
// nothing to lock and true.
bool TakeDeviceLock(const std::string& key, bool create, DeviceLock& lock, std::string& heldBy);

// The lock of a SCSI scanner: for a simulated one (`simulation`: its
// configuration) a file in the temporary folder named after the
// configuration's path and A-T, on Linux its /dev/sgN node (`node`; none
// known: nothing to lock), on Windows the mutex "fwload scanner A:T".
bool LockScsiScanner(const std::string& simulation, ScsiTarget at, const std::string& node, DeviceLock& lock,
                     std::string& heldBy);

// Whether the serial port is free for this run. On Linux the port keeps its
// own flock and TIOCEXCL while it is open, so this only looks; on Windows
// `lock` takes the mutex "fwload port COMn".
bool LockSerialPort(const std::string& port, DeviceLock& lock, std::string& heldBy);

// The Windows mutex name of a scanner or a port (the dialog takes the same).
std::string ScsiLockName(ScsiTarget at);
std::string PortLockName(const std::string& port);

}  // namespace fw
