// The simulated scanner on one side of a pseudo-terminal pair (POSIX only; implemented in serial_peer_posix.cpp).
#pragma once

#include <atomic>
#include <string>

#include "sim/serial_scanner.h"

namespace fw {

class SerialPeer {
public:
    explicit SerialPeer(SerialScanner& scanner);
    // Closes both sides and removes the link it made.
    ~SerialPeer();
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    // Opens a pseudo-terminal pair in raw mode and, when `linkPath` is not
    // empty, makes it a symbolic link to the side the host opens (an existing
    // symbolic link there is replaced; any other file is left alone and Open fails).
    bool Open(const std::string& linkPath, std::string& error);
    // The side the host opens, e.g. /dev/pts/3.
    const std::string& TtyName() const { return ttyName_; }

    // Plays the scanner until `stop` becomes true or the script asks the peer
    // to end; answers that are due go out first. Wakes at least every 50 ms.
    void Run(const std::atomic<bool>& stop);

private:
    SerialScanner& scanner_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the line never hangs up between the host's sessions
    std::string ttyName_;
    std::string linkPath_;
};

}  // namespace fw
