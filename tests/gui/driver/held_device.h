// A scanner or serial port held as another program holds it: the named mutex that fwload.exe and fwload-cli take (Windows, tests).
#pragma once

#include <windows.h>

#include <string>

namespace fw::gui {

// Holds the mutex "Global\<name>" ("fwload scanner 0:0", "fwload port COM1")
// while this lives, as a command-line run on that device would.
class HeldDevice {
public:
    explicit HeldDevice(const std::string& name);
    ~HeldDevice();
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

private:
    HANDLE mutex_ = nullptr;
};

// Whether some program holds the mutex "Global\<name>" now. It is tried on a
// thread of its own, so a hold of this test's own thread does not count as free.
bool DeviceHeldElsewhere(const std::string& name);

}  // namespace fw::gui
