// The scanner's two sides for one command, and the choice of the SCSI scanner (all platforms).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/simulation.h"
#include "core/device_lock.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scsi_link.h"
#include "serial/serial_link.h"

namespace fw {

// What discovery found on the SCSI buses.
struct BusScan {
    std::vector<ScsiDeviceInfo> devices;
    std::vector<DeviceNode> nodes;
};

// The simulated scanner's sides, or the machine's own manager and port.
// Whatever is made here lives as long as this; with -v every SCSI request
// and every serial read and write is told on standard error. What it tells and
// fails with goes through `voice`; it reads the link options of `args`.
class Links {
public:
    Links(Voice& voice, const CliArgs& args, const CliPlatform& platform)
        : voice_(voice), args_(args), platform_(platform) {}
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;
    // Tells what of the simulated scanner's record could not be written.
    ~Links();

    // kExitOk, or after saying why: kExitFileRefused when the simulated
    // scanner's configuration cannot be read or parsed, kExitFailed when its
    // record folder cannot be written, kExitUsage when --device names a path
    // that is no SCSI generic node.
    int Open();
    // Opens on the simulated scanner that a many-device run shares among its
    // workers (`shared` outlives this); the SCSI side gets a manager of its own.
    void OpenShared(Simulation& shared);
    AspiLoader& Aspi();
    SerialPortDevice& Port();
    Simulation* Simulated() { return shared_ ? shared_ : simulation_.get(); }
    // Applies the time limits and the trace of the command line to `link`.
    void Prepare(ScsiLink& link);
    // Lists the devices as list sees them (ScanBuses, then LookAtDevices),
    // and lets the manager go again; 0 or the failure's code.
    int ScanDevices(BusScan& scan);

private:
    Voice& voice_;
    const CliArgs& args_;
    const CliPlatform& platform_;
    std::unique_ptr<Simulation> simulation_;
    Simulation* shared_ = nullptr;
    std::unique_ptr<AspiLoader> aspi_;
    std::unique_ptr<AspiLoader> stoppable_;  // the manager, stopped by a stop signal
    std::unique_ptr<SerialPortDevice> port_;
    std::unique_ptr<SerialPortDevice> tracedPort_;
    int pass_ = 0;
    int readyAttempt_ = 0;
};

// The simulated scanner that --simulate configures (its record in --record):
// kExitOk with `simulation` made, or after saying why kExitFileRefused (the
// configuration cannot be read or parsed) or kExitFailed (the record folder
// cannot be written).
int OpenSimulation(Voice& voice, const CliArgs& args, std::unique_ptr<Simulation>& simulation);

// Says what of the simulated scanner's record could not be written, and marks
// the run failed for it.
void TellRecordFailures(Voice& voice, const Simulation& simulation);

// The device node at `at`, or empty.
std::string NodeOf(const BusScan& scan, ScsiTarget at);

// "A:T".
std::string AddressText(ScsiTarget at);

// Loads the manager and lists the devices it knows of without sending any of
// them a command (KnownScsiDevices); the failure's exit code after its message
// (on Linux with a line saying what is really missing), else 0. The device
// nodes are the machine's (none with --simulate, `simulate`).
int ScanBuses(Voice& voice, const CliPlatform& platform, const std::optional<std::string>& simulate,
              ScsiLink& link, Owner owner, BusScan& scan);

// Whether the loaded manager's transport can wait the final request's limit
// (--commit-timeout); 0, or kExitUsage after naming the longest it can wait.
int CheckCommitLimit(Voice& voice, const ScsiLink& link);

// Takes the lock of the device at `at` into `lock` (a simulated scanner's
// with --simulate, `simulate`); false with `heldBy` naming who holds it.
bool HoldScsiDevice(Voice& voice, const std::optional<std::string>& simulate, const BusScan& scan,
                    ScsiTarget at, DeviceLock& lock, std::string& heldBy);

// Whether a device found without a command may be a scanner this program loads.
bool MayBeScanner(const ScsiDeviceInfo& device);

// Looks at each device as list shows it: one that another run holds is marked
// (heldBy) and asked nothing; each other one is held while an INQUIRY asks what
// the manager did not know, then let go. A device that does not answer that
// INQUIRY is left out, alone.
void LookAtDevices(Voice& voice, const std::optional<std::string>& simulate, ScsiLink& link,
                   BusScan& scan);

// Holds the scanner to use, and only then asks it anything: the one --device
// names (`named`), or the only accepted scanner. Once held, INQUIRY names it in
// link.target and link.identity; `held` keeps its lock. A device another run
// holds is asked nothing: kExitBusy after "A:T: the scanner is in use by ...".
// Otherwise the failure's exit code after its message (several scanners: each
// candidate listed), else 0.
int ClaimScanner(Voice& voice, const std::optional<std::string>& named,
                 const std::optional<std::string>& simulate, ScsiLink& link, BusScan& scan,
                 DeviceLock& held);

}  // namespace fw
