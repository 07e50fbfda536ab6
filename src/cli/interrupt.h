// Stopping a command on SIGINT, SIGTERM or SIGHUP (on Windows Ctrl+C, Ctrl+Break
// or the console closing) through its ordinary failure path: the port closed and
// put back, temporary files removed (command line).
#pragma once

#include <memory>
#include <string>

#include "scsi/aspi.h"
#include "serial/port.h"

namespace fw {

// Makes SIGINT, SIGTERM and SIGHUP record a request to stop (core/interrupt.h)
// instead of ending the program, and lets them through even when the parent
// blocked them. A second stop signal ends the program at once, after putting
// back every open serial port (RestoreOpenPortsNow).
// On Windows the console's Ctrl+C, Ctrl+Break and close events do the same,
// recorded as SIGINT, SIGBREAK and SIGHUP (interrupt_posix.cpp, interrupt_win32.cpp).
void InstallInterruptHandlers();

// How the user knows what stopped the command: "SIGINT", or "Ctrl+C" on Windows.
const char* InterruptName(int signal);

// The exit status of a command stopped by `signal`: 128 + its number
// (130 SIGINT, 143 SIGTERM, 129 SIGHUP; 149 Ctrl+Break on Windows).
int InterruptExitStatus(int signal);

// "stopped by SIGINT while writing out.sum" (or "... after the command had run
// to its end" when nothing noticed it).
std::string InterruptMessage(int signal, const std::string& where);

// A serial port that fails every call (-1, or a refused open) once a stop was
// requested, so a download ends as it would on a dead line; the run's own stage
// says where it was.
class InterruptiblePort final : public SerialPortDevice {
public:
    explicit InterruptiblePort(std::unique_ptr<SerialPortDevice> port) : port_(std::move(port)) {}

    bool Open(const char* name) override;
    int Read(uint8_t* buffer, size_t count) override;
    int Write(const uint8_t* data, size_t count) override;
    void PurgeReceive() override { port_->PurgeReceive(); }
    void Close() override { port_->Close(); }

private:
    std::unique_ptr<SerialPortDevice> port_;
};

// An ASPI manager that ends every new SCSI request with SS_ABORTED once a stop
// was requested (a request already under way completes; aborts go through), so
// a SCSI download ends through its failure path. `loader` must outlive this.
class InterruptibleAspi final : public AspiLoader {
public:
    explicit InterruptibleAspi(AspiLoader& loader) : loader_(loader) {}

    LoadResult Load(AspiEntryPoints& entry) override;
    void Unload() override { loader_.Unload(); }
    void KeepLoaded() override { loader_.KeepLoaded(); }
    // The manager it guards (for what asks the machine's own manager about its devices).
    AspiLoader& Inner() { return loader_; }

private:
    AspiLoader& loader_;
};

}  // namespace fw
