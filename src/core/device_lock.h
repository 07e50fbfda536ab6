// One program per scanner: an advisory lock held on a device from before its first request to the end (all platforms).
#pragma once

#include <cstdint>
#include <string>

namespace fw {

// A device held by this program; let go when destroyed. On Linux a flock on
// the device node (or on a simulated scanner's lock file); on Windows a named
// mutex, owned by the thread that took it, which the dialog and the command
// line both take.
class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock() { Release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    // Hands the lock over (one of several taken while looking becomes the run's).
    DeviceLock(DeviceLock&& other) noexcept : handle_(other.handle_), sessionOnly_(other.sessionOnly_) {
        other.handle_ = kNone;
    }
    DeviceLock& operator=(DeviceLock&& other) noexcept {
        if (this != &other) {
            Release();
            handle_ = other.handle_;
            sessionOnly_ = other.sessionOnly_;
            other.handle_ = kNone;
        }
        return *this;
    }

    void Release();
    bool Held() const { return handle_ != kNone; }
    // Windows: the system refused a global mutex and this one is seen by the
    // programs of this session only.
    bool SessionOnly() const { return Held() && sessionOnly_; }

private:
    friend bool TakeDeviceLock(const std::string& key, bool create, DeviceLock& lock, std::string& heldBy);
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone;
    bool sessionOnly_ = false;
};

// Takes the lock named by `key` (Linux: a file to flock, made first when
// `create`; Windows: the mutex's name without its "Global\" prefix, or
// "Local\" where the system refuses a global one). False with
// `heldBy` saying who holds it ("process 1234", or "another program" where the
// system does not tell) when it is taken; a key that cannot be opened at all is
// nothing to lock and true.
bool TakeDeviceLock(const std::string& key, bool create, DeviceLock& lock, std::string& heldBy);

}  // namespace fw
