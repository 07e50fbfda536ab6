// The simulated scanner standing in for the device when the command line is given --simulate (all platforms).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/firmware_image.h"
#include "sim/aspi_inprocess.h"
#include "sim/serial_inprocess.h"
#include "sim/sim_config.h"
#include "sim/sim_record.h"

namespace fw {

// One simulated scanner for one command: both of its sides and its record.
class Simulation {
public:
    // The scanner of `config`; nothing and `error` set when `recordFolder`
    // (if given) cannot be written.
    static std::unique_ptr<Simulation> Create(SimConfig config, const std::optional<std::string>& recordFolder,
                                              std::string& error);

    AspiLoader& Aspi() { return aspi_; }
    // A manager of its own over the same scanner, for one worker of a
    // many-device run: each takes its requests apart from the others'.
    std::unique_ptr<AspiLoader> MakeAspi() { return std::make_unique<InProcessAspiLoader>(scsi_); }
    SerialPortDevice& Port() { return port_; }
    const SimRecord& Record() const { return record_; }
    // What of the record could not be written so far (path and reason each).
    std::vector<std::string> RecordFailures() const;

    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

private:
    explicit Simulation(SimConfig config);

    SimConfig config_;
    mutable std::mutex failuresMutex_;
    std::vector<std::string> recordFailures_;
    SimRecord record_;
    ScsiScanner scsi_;
    SerialScanner serial_;
    InProcessAspiLoader aspi_;
    InProcessSerialPort port_;
};

// What the simulated scanner stored for `id` compared with the image's first
// `length` bytes: "simulated scanner stored N bytes (buffer ID u): equal to the
// image's bytes 0x0..0xN" or what differs. Over SCSI, what the device `face`
// (SimRecord::FaceOf) stored.
std::string StoredSummary(const Simulation& simulation, bool serial, uint8_t id,
                          const FirmwareImage& image, uint32_t length, bool* equal, uint16_t face = 0);

}  // namespace fw
