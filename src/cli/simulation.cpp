// The simulated scanner standing in for the device when the command line is given --simulate (all platforms).
#include "cli/simulation.h"

#include <algorithm>
#include <cstdio>

#include "sim/record_folder.h"

namespace fw {

// Keeps a simulated scanner inside the process and reports what it stored. One Simulation owns the
// configuration, the record, the SCSI and serial sides, and the loader and port that lead to them.
// Both sides share one record, which StoredSummary compares with the image. Members are built in
// the order the class declares them, so config_ and record_ must stay ahead of the two sides, and
// the sides ahead of aspi_ and port_.
Simulation::Simulation(SimConfig config)
    : config_(std::move(config)),
      scsi_(config_, record_),
      serial_(config_, record_),
      aspi_(scsi_),
      port_(serial_) {}

std::unique_ptr<Simulation> Simulation::Create(SimConfig config, const std::optional<std::string>& recordFolder,
                                               std::string& error) {
    // std::make_unique cannot reach the private constructor.
    std::unique_ptr<Simulation> simulation(new Simulation(std::move(config)));
    Simulation* self = simulation.get();
    std::string why;
    if (recordFolder &&
        !AttachRecordFolder(simulation->record_, *recordFolder, why, [self](const std::string& text) {
            // RecordFailures takes the same lock, so the list can be read while failures are still
            // being added.
            std::lock_guard lock(self->failuresMutex_);
            self->recordFailures_.push_back(text);
        })) {
        error = *recordFolder + ": the record cannot be written there: " + why;
        return nullptr;
    }
    return simulation;
}

std::vector<std::string> Simulation::RecordFailures() const {
    std::lock_guard lock(failuresMutex_);
    return recordFailures_;
}

std::string StoredSummary(const Simulation& simulation, bool serial, uint8_t id,
                          const FirmwareImage& image, uint32_t length, bool* equal, uint16_t face) {
    // The result is also written through `equal`, which must not be null.
    std::optional<std::vector<uint8_t>> stored;
    if (serial) {
        // This map is a local copy, so the bytes can be moved out of it without touching the
        // record.
        auto units = simulation.Record().SerialStored();
        if (const auto found = units.find(id); found != units.end())
            stored = std::move(found->second);
    } else {
        stored = simulation.Record().ScsiStoredAt(face, id);
    }
    const char* what = serial ? "unit" : "buffer ID";
    char head[96];
    if (!stored) {
        std::snprintf(head, sizeof head, "simulated scanner stored nothing for %s %u", what, id);
        *equal = false;
        return head;
    }
    // Lengths are tested before contents, since std::equal would otherwise read past the end of a
    // shorter image.
    const std::vector<uint8_t>& bytes = *stored;
    const std::string stores = "simulated scanner stored " + std::to_string(bytes.size()) + " bytes (" +
                               what + " " + std::to_string(id) + "): ";
    *equal = length <= image.bytes.size() && bytes.size() == length &&
             std::equal(bytes.begin(), bytes.end(), image.bytes.begin());
    if (*equal) {
        char tail[64];
        // The range names the last byte, not the count: length 0x100 prints 0x0..0xFF.
        std::snprintf(tail, sizeof tail, "equal to the image's bytes 0x0..0x%X", length - 1);
        return stores + tail;
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, "NOT equal to the image's first %u bytes", length);
    return stores + tail;
}

}  // namespace fw
