// The scanner's two sides for one command, and the choice of the SCSI scanner (all platforms).
#include "cli/links.h"

#include <algorithm>
#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/terminal_text.h"
#include "core/interrupt.h"
#include "core/string_table.h"
#include "scsi/scanner_lock.h"

namespace fw {
namespace {

// Bytes 3B and 02 become "3B 02": the first pair has no leading space, the later ones do. Four
// characters hold the space, two digits and the terminator. A count of zero gives an empty text
// and reads nothing.
std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += pair;
    }
    return text;
}

// At -v the first bytes of a transfer; at -vv all of them.
std::string Bytes(const uint8_t* bytes, size_t count, int verbosity) {
    // For 12 bytes at -v this gives the first 8 and " ..."; a transfer of 8 or fewer is shown
    // whole without the dots.
    const size_t shown = verbosity >= 2 ? count : std::min<size_t>(count, 8);
    return HexBytes(bytes, shown) + (shown < count ? " ..." : "");
}

// Every read and write of a serial port told on standard error.
class TracedPort final : public SerialPortDevice {
public:
    // The port and the host are borrowed and must outlive this object.
    TracedPort(SerialPortDevice& port, ConsoleHost& host, int verbosity)
        : port_(port), host_(host), verbosity_(verbosity) {}

    bool Open(const char* name) override {
        const bool open = port_.Open(name);
        host_.Say(std::string("serial: open ") + name + (open ? "" : " failed"));
        return open;
    }
    // The result goes back unchanged, so tracing does not alter what the caller sees: a positive
    // count is data, zero a time-out, a negative value an error. Only a positive count is
    // converted to a size for the dump.
    int Read(uint8_t* buffer, size_t count) override {
        const int got = port_.Read(buffer, count);
        if (got > 0)
            host_.Say("serial <- " + std::to_string(got) + " bytes: " +
                      Bytes(buffer, static_cast<size_t>(got), verbosity_));
        else
            host_.Say("serial <- nothing (" + std::string(got < 0 ? "error" : "time-out") + ")");
        return got;
    }
    // The line shows the bytes handed in, not the count the port accepted; that count is returned
    // to the caller.
    int Write(const uint8_t* data, size_t count) override {
        const int written = port_.Write(data, count);
        host_.Say("serial -> " + std::to_string(count) + " bytes: " + Bytes(data, count, verbosity_) +
                  (written < 0 ? " (write failed)" : ""));
        return written;
    }
    void PurgeReceive() override { port_.PurgeReceive(); }
    void Close() override {
        port_.Close();
        host_.Say("serial: closed");
    }

private:
    SerialPortDevice& port_;
    ConsoleHost& host_;
    int verbosity_;
};

// A time-out is told from its cause, before any status is looked at. CHECK CONDITION is tested
// ahead of the general failure because it would satisfy that test as well and lose its sense data.
// What remains did not fail, but GOOD is added only when the whole result is zero.
std::string ReplyText(const Outcome& reply) {
    char text[96];
    if (reply.cause == Cause::TimedOut) return "no answer in time (aborted)";
    const ScsiResult result = ResultOf(reply);
    if ((result & kScsiFailedMask) == kScsiCheckCondition) {
        std::snprintf(text, sizeof text, "CHECK CONDITION, sense key %02X ASC %02X ASCQ %02X",
                      reply.sense.key, reply.sense.asc, reply.sense.ascq);
    } else if ((result & kScsiFailedMask) != 0) {
        std::snprintf(text, sizeof text, "ASPI status 0x%02X, host adapter status 0x%02X",
                      reply.srbStatus, reply.hostStatus);
    } else {
        std::snprintf(text, sizeof text, "status 0x%02X%s", reply.status,
                      result == 0 ? " GOOD" : "");
    }
    return text;
}

}  // namespace

// Requires args.simulate to be set. A description that cannot be loaded counts as a refused file;
// a simulation that cannot be created from it is a general failure. The config is moved into the
// simulation and is not usable afterwards.
int OpenSimulation(Voice& voice, const CliArgs& args, std::unique_ptr<Simulation>& simulation) {
    std::string error;
    std::optional<SimConfig> config = LoadSimConfigFile(*args.simulate, error);
    if (!config) {
        return Fail(voice, kExitFileRefused, *args.simulate + ": " + error);
    }
    simulation = Simulation::Create(std::move(*config), args.record, error);
    if (!simulation) {
        return Fail(voice, kExitFailed, error);
    }
    return kExitOk;
}

// The destructor of Links calls this and has no exit code to return, so the failure is also left
// in voice.recordFailed.
void TellRecordFailures(Voice& voice, const Simulation& simulation) {
    for (const std::string& failure : simulation.RecordFailures()) {
        Fail(voice, kExitFailed, "the simulated scanner's record cannot be written: " + failure);
        voice.recordFailed = true;
    }
}

// Checks the named device before anything is created. The hook is consulted only for SCSI and only
// if the text does not parse as ADAPTER:TARGET; an empty reason lets the name pass. Without a
// simulation nothing is opened here: Aspi and Port make the real devices on first use.
int Links::Open() {
    const CliArgs& args = args_;
    ScsiTarget at;
    if (args.device && args.scsi && platform_.notScsiNode &&
        !ParseAdapterTarget(*args.device, at.adapter, at.target)) {
        const std::string why = platform_.notScsiNode(*args.device);
        if (!why.empty()) {
            return Fail(voice_, kExitUsage,
                        *args.device + ": " + why +
                            "; --device takes ADAPTER:TARGET or a SCSI generic node");
        }
    }
    return args.simulate ? OpenSimulation(voice_, args, simulation_) : kExitOk;
}

// The shared simulation is borrowed, so it must outlive this object, and its record failures are
// not told by this destructor.
void Links::OpenShared(Simulation& shared) { shared_ = &shared; }

Links::~Links() {
    if (simulation_) TellRecordFailures(voice_, *simulation_);
}

// The manager is built on the first call and the same one is returned later. It comes from the
// shared simulation, the platform, or this object's own simulation, in which case aspi_ stays
// empty.
AspiLoader& Links::Aspi() {
    if (!stoppable_) {
        if (shared_) aspi_ = shared_->MakeAspi();
        else if (!simulation_)
            aspi_ = platform_.makeAspiLoader();
        // The wrapper keeps a reference to what it guards, so that manager must stay alive as long
        // as stoppable_.
        stoppable_ = std::make_unique<InterruptibleAspi>(simulation_ ? simulation_->Aspi() : *aspi_);
    }
    return *stoppable_;
}

// A real port is made once and kept. With verbosity on, the tracer is also made once and stays
// bound to the port of the first call, so that port must not be replaced. Without verbosity the
// port is returned bare.
SerialPortDevice& Links::Port() {
    SerialPortDevice* port = nullptr;
    if (Simulated()) {
        port = &Simulated()->Port();
    } else {
        if (!port_) port_ = platform_.makeSerialPort();
        port = port_.get();
    }
    if (args_.verbosity == 0) return *port;
    if (!tracedPort_)
        tracedPort_ = std::make_unique<TracedPort>(*port, voice_.host, args_.verbosity);
    return *tracedPort_;
}

// Options that were not given leave the link's own limits untouched, and the patience for a ready
// scanner applies to sending alone. The hook set below captures this object, so the link must not
// run requests after it is gone.
void Links::Prepare(ScsiLink& link) {
    const CliArgs& args = args_;
    if (args.timeoutMs) link.requestTimeoutMs = *args.timeoutMs;
    if (args.commitTimeoutMs) link.commitTimeoutMs = *args.commitTimeoutMs;
    if (args.command == CliCommand::Send && args.waitReadyMs) link.readyPatienceMs = *args.waitReadyMs;
    if (args.verbosity == 0) return;
    link.requestEnded = [this](const SRB_ExecSCSICmd& srb, const Outcome& reply) {
        const int verbosity = args_.verbosity;
        // In the SCSI command set 0x3B is WRITE BUFFER and 0x00 is TEST UNIT READY. A WRITE BUFFER
        // without data is not counted as a block of the image.
        const uint8_t op = srb.CDBByte[0];
        // A block at offset 0 starts a pass over the image; repeated ready tests are retries.
        const bool block = op == 0x3B && srb.SRB_BufLen != 0;
        // Bytes 3 to 5 of the command hold the 24-bit buffer offset; all three zero means the
        // first block.
        if (block && srb.CDBByte[3] == 0 && srb.CDBByte[4] == 0 && srb.CDBByte[5] == 0)
            voice_.host.Say("pass " + std::to_string(++pass_) + " over the image");
        // Counts ready tests in a row, and any other command resets it. Three in a row are told as
        // plain, "(attempt 2)" and "(attempt 3)".
        readyAttempt_ = op == 0x00 ? readyAttempt_ + 1 : 0;
        std::string line = "scsi " + std::to_string(srb.SRB_HaId) + ":" + std::to_string(srb.SRB_Target) + " cdb " +
                           HexBytes(srb.CDBByte, srb.SRB_CDBLen);
        if (op == 0x00 && readyAttempt_ > 1) line += " (attempt " + std::to_string(readyAttempt_) + ")";
        line += " -> " + ReplyText(reply);
        // Data is shown only for a request that succeeded. At -v the image blocks are left out,
        // since their contents would swamp the trace; at -vv they are shown in full.
        if (srb.SRB_BufLen != 0 && srb.SRB_BufPointer && (verbosity >= 2 || !block) && reply.Ok())
            line += "; data " + Bytes(srb.SRB_BufPointer, srb.SRB_BufLen, verbosity);
        voice_.host.Say(line);
    };
}

std::string AddressText(ScsiTarget at) { return std::to_string(at.adapter) + ":" + std::to_string(at.target); }

// Empty when no node matches, as in a simulation, where ScanBuses leaves the node list unfilled.
std::string NodeOf(const BusScan& scan, ScsiTarget at) {
    for (const DeviceNode& node : scan.nodes)
        if (node.adapter == at.adapter && node.target == at.target) return node.path;
    return {};
}

int ScanBuses(Voice& voice, const CliPlatform& platform, const std::optional<std::string>& simulate,
              ScsiLink& link, Owner owner, BusScan& scan) {
    // The manager's message names a Windows library: what is missing on this
    // system is said first, in its own terms, and the message follows. The
    // devices come from what the manager already knows: none is sent a command.
    voice.host.HoldWarnings();
    // Warnings are on hold during this call, so no return may be put before ReleaseWarnings below.
    const Outcome outcome = KnownScsiDevices(link, owner, scan.devices);
    if (!outcome.Ok() && outcome.cause == Cause::ManagerNotReady && platform.explainNoManager) {
        const std::string why = platform.explainNoManager();
        if (!why.empty()) {
            NameCause(voice, why);
            Fail(voice, ExitCodeFor(outcome), why);
        }
    }
    voice.host.ReleaseWarnings();
    if (!outcome.Ok()) return ExitCodeFor(outcome);
    if (platform.deviceNodes && !simulate) {
        AspiLoader* loader = &link.loader;
        // The platform has to be given its own manager to find the nodes, so the wrapper that
        // handles stops is taken off first.
        if (auto* stoppable = dynamic_cast<InterruptibleAspi*>(loader)) loader = &stoppable->Inner();
        scan.nodes = platform.deviceNodes(*loader);
    }
    return kExitOk;
}

// A longest wait of zero or less means that there is no limit to check. If the margin were 5000 ms
// and the transport's longest wait 65000 ms, 60000 would pass and 61000 would be refused with "at
// most 60 s". The division rounds down, so the limit named in the message is one that passes.
int CheckCommitLimit(Voice& voice, const ScsiLink& link) {
    const int64_t longest = link.entry.longestRequestMs;
    // A transport given the limit waits a little longer than the program itself.
    if (longest <= 0 || link.commitTimeoutMs + kTransportLimitMarginMs <= longest) return kExitOk;
    const int64_t seconds = (longest - kTransportLimitMarginMs) / 1000;
    return Fail(voice, kExitUsage,
                "--commit-timeout " + std::to_string(link.commitTimeoutMs / 1000) +
                    " s is longer than the SCSI transport can wait for one request (at most " +
                    std::to_string(seconds) + " s); nothing was sent");
}

// On false another run has the device: `heldBy` names it for messages and nothing may be sent. On
// true the caller must keep `lock` for as long as it talks to the device.
bool HoldScsiDevice(Voice& voice, const std::optional<std::string>& simulate, const BusScan& scan,
                    ScsiTarget at, DeviceLock& lock, std::string& heldBy) {
    const bool held = LockScsiScanner(simulate.value_or(""), at, NodeOf(scan, at), lock, heldBy);
    TellSessionLock(voice, lock);
    return held;
}

// Leans towards yes while facts are missing: an unknown type may be a scanner, and a known type
// must be 6, the SCSI type for scanners. Once the identity is known it alone decides.
bool MayBeScanner(const ScsiDeviceInfo& device) {
    if (device.identityKnown) return device.acceptedScanner;
    return !device.typeKnown || device.type == 6;
}

// Each device is locked just for its own turn in the loop. Held devices stay in the list with
// their holder's name, and those that do not answer INQUIRY drop out. The list is replaced at the
// end, so pointers into the old one become invalid.
void LookAtDevices(Voice& voice, const std::optional<std::string>& simulate, ScsiLink& link,
                   BusScan& scan) {
    std::vector<ScsiDeviceInfo> answered;
    for (ScsiDeviceInfo& device : scan.devices) {
        DeviceLock lock;
        if (!HoldScsiDevice(voice, simulate, scan, device.at, lock, device.heldBy)) {
            answered.push_back(device);
            continue;
        }
        // An empty name means free to the code that reads the list later.
        device.heldBy.clear();
        // A device whose identity is already known is kept without being sent anything.
        if (device.identityKnown || InquireDevice(link, device)) answered.push_back(device);
    }
    scan.devices = std::move(answered);
}

// The link is local, so the manager is released here whether or not the search succeeded; the
// caller keeps just the facts in `scan`.
int Links::ScanDevices(BusScan& scan) {
    ScsiLink link(Aspi(), voice_.host);
    Prepare(link);
    const int code = ScanBuses(voice_, platform_, args_.simulate, link, Owner::MainDialog, scan);
    if (code == kExitOk) LookAtDevices(voice_, args_.simulate, link, scan);
    ReleaseAspi(link);
    return code;
}

namespace {

// A device another run holds: said, and nothing sent to it.
int RefuseHeld(Voice& voice, const ScsiDeviceInfo& device) {
    return Fail(voice, kExitBusy,
                AddressText(device.at) + ": the scanner is in use by " + device.heldBy +
                    "; nothing was sent");
}

// The device at the address --device names; null after saying why (with
// `code` the exit code it was refused with).
ScsiDeviceInfo* NamedDevice(Voice& voice, const std::string& wanted, BusScan& scan, int& code) {
    ScsiTarget at;
    // The text is tried as an address first, and otherwise must equal a node path exactly. The
    // pointer returned refers into scan.devices and holds while that list is unchanged; `code` is
    // written only on refusal.
    if (!ParseAdapterTarget(wanted, at.adapter, at.target)) {
        const DeviceNode* node = nullptr;
        for (const DeviceNode& n : scan.nodes)
            if (n.path == wanted) node = &n;
        if (!node) {
            code = Fail(voice, kExitNoScanner,
                        wanted + ": not among the SCSI generic devices in use (list shows them)");
            return nullptr;
        }
        at = ScsiTarget{node->adapter, node->target};
        // Refused as the same address typed would be: the bus search never asks it.
        if (uint8_t a = 0, t = 0; !ParseAdapterTarget(AddressText(at), a, t)) {
            code = Fail(voice, kExitUsage,
                        wanted + ": the device is at " + AddressText(at) +
                            ", out of range: --device takes " + kDeviceRange);
            return nullptr;
        }
    }
    for (ScsiDeviceInfo& device : scan.devices)
        if (device.at.adapter == at.adapter && device.at.target == at.target) return &device;
    code = Fail(voice, kExitNoScanner,
                "no device answers at " + AddressText(at) + " (list shows the devices)");
    return nullptr;
}

// Needs a filled identity, so callers come here after the system or an INQUIRY has supplied one.
int NotOurs(Voice& voice, const ScsiDeviceInfo& device) {
    return Fail(voice, kExitNoScanner,
                "the device at " + AddressText(device.at) + " (" +
                    PrintableField(device.identity.vendor) + " " +
                    PrintableField(device.identity.product) +
                    ") is not a scanner this program loads");
}

// INQUIRY to a device this run holds. 0, or the code after saying why.
int Ask(Voice& voice, ScsiLink& link, ScsiDeviceInfo& device) {
    Outcome reply;
    if (InquireDevice(link, device, &reply)) return kExitOk;
    // Looked at before the time-out and the missing answer: after a stop the manager aborts new
    // requests, and that would otherwise be reported as an absent device. No message is given
    // here, only the code.
    if (InterruptRequested()) return ExitCodeFor(Failed(Step::Search, Cause::Stopped));
    if (reply.cause == Cause::TimedOut) {
        return Fail(voice, ExitCodeFor(Failed(Step::Search, Cause::TimedOut)),
                    AddressText(device.at) + ": the device did not answer INQUIRY in time");
    }
    return Fail(voice, kExitNoScanner,
                "no device answers at " + AddressText(device.at) + " (list shows the devices)");
}

// Takes the device's lock into `lock` and asks it INQUIRY. 0, or the code after saying why.
int HoldAndAsk(Voice& voice, const std::optional<std::string>& simulate, ScsiLink& link,
               const BusScan& scan, ScsiDeviceInfo& device, DeviceLock& lock) {
    // The lock comes before the INQUIRY, so two runs do not talk to one device at the same time. A
    // refusal leaves the holder's name in the device, where RefuseHeld reads it.
    if (!HoldScsiDevice(voice, simulate, scan, device.at, lock, device.heldBy)) {
        return RefuseHeld(voice, device);
    }
    return Ask(voice, link, device);
}

}  // namespace

// On success the link has the scanner's address and identity and `held` has its lock. On every
// failure those are left as they were, because the work is done with a local lock that is handed
// over last.
int ClaimScanner(Voice& voice, const std::optional<std::string>& named,
                 const std::optional<std::string>& simulate, ScsiLink& link, BusScan& scan,
                 DeviceLock& held) {
    ScsiDeviceInfo* chosen = nullptr;
    DeviceLock lock;
    if (named) {
        int refused = kExitOk;
        chosen = NamedDevice(voice, *named, scan, refused);
        if (!chosen) return refused;
        // Nothing is sent to a device the system already names as no scanner of ours.
        if (chosen->identityKnown && !chosen->acceptedScanner) {
            return NotOurs(voice, *chosen);
        }
        if (const int code = HoldAndAsk(voice, simulate, link, scan, *chosen, lock);
            code != kExitOk)
            return code;
        // Tested again because the INQUIRY may just have supplied the identity that was unknown
        // above.
        if (!chosen->acceptedScanner) {
            return NotOurs(voice, *chosen);
        }
    } else {
        // Each possible scanner is held before it is asked; a held one stays unasked.
        std::vector<ScsiDeviceInfo*> candidates;
        // These run parallel to `candidates`: entry i of each belongs to the same device, so all
        // three must grow together.
        std::vector<DeviceLock> locks;
        std::vector<bool> asked;
        for (ScsiDeviceInfo& device : scan.devices) {
            if (!MayBeScanner(device)) continue;
            DeviceLock each;
            if (!HoldScsiDevice(voice, simulate, scan, device.at, each, device.heldBy)) {
                // A busy scanner still counts, with an empty lock in its place. Otherwise, with
                // one scanner free and one in use, the free one would be taken without the user
                // having named it.
                candidates.push_back(&device);
                locks.emplace_back();
                asked.push_back(false);
                continue;
            }
            device.heldBy.clear();
            const bool ask = !device.identityKnown;
            // Leaving the turn here also drops `each`, so a device that is no candidate is not
            // kept locked. A known identity needs no test, since MayBeScanner let it through only
            // if accepted.
            if (ask && (!InquireDevice(link, device) || !device.acceptedScanner)) continue;
            candidates.push_back(&device);
            locks.push_back(std::move(each));
            asked.push_back(ask);
        }
        if (candidates.empty()) {
            // The dialog's own words for an empty search.
            link.host.ShowWarning(kNoTargetDevice, kScannerErrorCaption, Owner::MainDialog, false);
            return kExitNoScanner;
        }
        // With 0:3 free and 0:5 in use there are two candidates, so both are listed and neither is
        // claimed.
        if (candidates.size() > 1) {
            Fail(voice, kExitSeveralScanners,
                 std::to_string(candidates.size()) + " scanners answer; name one with --device:");
            for (const ScsiDeviceInfo* device : candidates) {
                const std::string node = NodeOf(scan, device->at);
                voice.host.Say(
                    "  " + AddressText(device->at) + (node.empty() ? "" : "  " + node) + "  " +
                    PrintableField(device->identity.vendor) + "  " +
                    PrintableField(device->identity.product) + "  " +
                    PrintableField(device->identity.revision) +
                    (device->heldBy.empty() ? "" : "  (in use by " + device->heldBy + ")"));
            }
            return kExitSeveralScanners;
        }
        chosen = candidates.front();
        lock = std::move(locks.front());
        // Must precede the INQUIRY below: a held device is also marked as not asked and would be
        // sent a command without a lock.
        if (!chosen->heldBy.empty()) {
            return RefuseHeld(voice, *chosen);
        }
        // Its first command comes under the lock, when the manager named it without one.
        if (!asked.front()) {
            if (const int code = Ask(voice, link, *chosen); code != kExitOk) return code;
            if (!chosen->acceptedScanner) {
                return NotOurs(voice, *chosen);
            }
        }
    }
    link.target = chosen->at;
    link.identity = chosen->identity;
    held = std::move(lock);
    return kExitOk;
}

}  // namespace fw
