// The simulated scanner on a COM port: the native serial peer started from inside Wine (Windows, tests).
//
// Wine opens COMn through the symbolic link $WINEPREFIX/dosdevices/comn. The
// native peer fwsim-serial, started with --link pointing at that link,
// replaces it with a link to its pseudo-terminal and removes it when it ends.
#pragma once

#include <string>

#include "driver/host_files.h"

namespace fw::gui {

// The Wine prefix's device link of a COM port ("COM12"), as the host shell names it.
std::string PortLink(const std::string& port);

// The native serial peer as a host path: $FWSIM_SERIAL, else the native build
// beside this test program's build (build/<x>win64 -> build/<x>native), else
// build/native; empty when none of them is there.
std::string SerialPeerPath();

// The simulated scanner on `port`, configured by `config`, for as long as this
// object lives; its record and stored firmware go to <folder>/serial. Should
// the test never say stop, the peer ends by itself after `lifetimeSeconds`.
class SerialPeer {
public:
    SerialPeer(const HostFolder& folder, const std::string& config, int lifetimeSeconds = 120,
               const std::string& port = "COM1");
    ~SerialPeer();
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    // Asks the peer to end and waits until it has (its record is then whole:
    // a run of identical lines is written out with its count).
    void Stop() const;
    std::string Record() const;
    // What the scanner stored for `unit`; empty when nothing was stored.
    std::string Stored(int unit) const;

private:
    const HostFolder& folder_;
};

}  // namespace fw::gui
