// What the simulated scanner received and stored (all platforms).
#include "sim/sim_record.h"

#include <algorithm>
#include <cstdio>

namespace fw {

// Keeps the running log of SCSI and serial events and the firmware images built from downloaded
// blocks. AddScsi, AddSerial and Note feed Emit, which folds repeated event lines and hands the
// others to the line sink. Blocks go through Place into assembled images; the Store methods copy
// those into the stored maps and tell the firmware sink. One mutex guards all this state, and the
// readers return copies taken under it.
std::string HexBytes(const std::vector<uint8_t>& bytes, size_t max) {
    std::string out;
    char two[4];
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (!out.empty()) out += ' ';
        out += two;
    }
    if (bytes.size() > max) out += " ...";
    return out;
}

// Both sinks are later called with the mutex held, so a sink must not call back into this record:
// the mutex is not recursive. Lines added before this call are not replayed.
void SimRecord::SetSinks(LineSink lines, FirmwareSink firmware) {
    std::lock_guard lock(mutex_);
    lineSink_ = std::move(lines);
    firmwareSink_ = std::move(firmware);
}

namespace {

// Buffer ID, offset and length are left out because they are decoded from the CDB, which is
// compared; repeats is left out because it grows as an entry is counted up.
bool Same(const ScsiRecordEntry& a, const ScsiRecordEntry& b) {
    return a.adapter == b.adapter && a.target == b.target && a.cdb == b.cdb && a.bufLen == b.bufLen &&
           a.aspiStatus == b.aspiStatus && a.targetStatus == b.targetStatus && a.key == b.key &&
           a.asc == b.asc && a.ascq == b.ascq;
}

bool Same(const SerialRecordEntry& a, const SerialRecordEntry& b) {
    return a.kind == b.kind && a.bytes == b.bytes && a.valid == b.valid && a.answer == b.answer;
}

}  // namespace

SimRecord::~SimRecord() {
    std::lock_guard lock(mutex_);
    // Only the sink needs the open count here, as lines_ goes away with the object.
    if (lineRepeats_ > 0 && lineSink_) lineSink_(RepeatsLine());
}

std::string SimRecord::RepeatsLine() const {
    return "  (" + std::to_string(lineRepeats_) + " more times)";
}

void SimRecord::EmitRepeats() {
    if (lineRepeats_ == 0) return;
    // Built before the reset, since RepeatsLine reads lineRepeats_.
    const std::string line = RepeatsLine();
    lineRepeats_ = 0;
    lines_.push_back(line);
    if (lineSink_) lineSink_(line);
}

// An event line seen three times running is written once and leaves lineRepeats_ at 2; the next
// different line first sends out "  (2 more times)".
void SimRecord::Emit(const std::string& line, bool same) {
    if (same && line == lastLine_) {
        ++lineRepeats_;
        return;
    }
    EmitRepeats();
    // A note clears lastLine_, so equal notes are each kept and an event is not folded across one.
    lastLine_ = same ? line : std::string();
    lines_.push_back(line);
    if (lineSink_) lineSink_(line);
}

void SimRecord::AddScsi(const ScsiRecordEntry& entry, const std::string& line) {
    std::lock_guard lock(mutex_);
    // Comparing the line as well makes a note or a different serial line in between start a new
    // entry, even for an identical request.
    const bool same = !scsi_.empty() && Same(scsi_.back(), entry) && line == lastLine_;
    if (same)
        ++scsi_.back().repeats;
    else
        scsi_.push_back(entry);
    Emit(line, true);
}

void SimRecord::AddSerial(const SerialRecordEntry& entry, const std::string& line) {
    std::lock_guard lock(mutex_);
    const bool same = !serial_.empty() && Same(serial_.back(), entry) && line == lastLine_;
    if (same)
        ++serial_.back().repeats;
    else
        serial_.push_back(entry);
    Emit(line, true);
}

void SimRecord::Note(const std::string& line) {
    std::lock_guard lock(mutex_);
    Emit(line);
}

void SimRecord::Place(std::vector<uint8_t>& image, uint32_t offset, const std::vector<uint8_t>& data) {
    // Blocks may come in any order: the image grows only when a block ends past it. Offset 4 with
    // 2 bytes on an empty image gives 6 bytes, the first four 0xFF.
    size_t end = static_cast<size_t>(offset) + data.size();
    if (image.size() < end) image.resize(end, 0xFF);
    std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

void SimRecord::PlaceScsiBlock(uint8_t bufferId, uint32_t offset, const std::vector<uint8_t>& data, Face face) {
    std::lock_guard lock(mutex_);
    Place(scsiAssembled_[bufferId], offset, data);
    Place(faceAssembled_[{face, bufferId}], offset, data);
}

void SimRecord::PlaceSerialBlock(uint8_t unit, uint32_t offset, const std::vector<uint8_t>& data) {
    std::lock_guard lock(mutex_);
    Place(serialAssembled_[unit], offset, data);
}

std::vector<uint8_t> SimRecord::StoreScsiFirmware(uint8_t bufferId, Face face) {
    std::lock_guard lock(mutex_);
    // The device's own blocks: another device's download may be under way meanwhile.
    const std::vector<uint8_t>& image = faceAssembled_[{face, bufferId}];
    scsiStored_[bufferId] = image;
    faceStored_[{face, bufferId}] = image;
    // Face 0x0103 becomes "1:3".
    const std::string at = std::to_string(face >> 8) + ":" + std::to_string(face & 0xFF);
    Emit("stored scsi firmware id=" + std::to_string(bufferId) + " bytes=" + std::to_string(image.size()) +
         (face == 0 ? std::string() : " at " + at));
    if (firmwareSink_) {
        firmwareSink_("scsi", bufferId, image);
        if (face != 0) firmwareSink_("scsi " + at, bufferId, image);
    }
    return image;
}

std::map<std::pair<SimRecord::Face, uint8_t>, std::vector<uint8_t>> SimRecord::ScsiStoredByFace() const {
    std::lock_guard lock(mutex_);
    return faceStored_;
}

std::optional<std::vector<uint8_t>> SimRecord::ScsiStoredAt(Face face, uint8_t bufferId) const {
    std::lock_guard lock(mutex_);
    // Unlike operator[], find adds no entry, so an image stored with no bytes stays distinct from
    // none stored.
    const auto found = faceStored_.find({face, bufferId});
    if (found == faceStored_.end()) return std::nullopt;
    return found->second;
}

void SimRecord::StoreSerialFirmware(uint8_t unit) {
    std::lock_guard lock(mutex_);
    serialStored_[unit] = serialAssembled_[unit];
    Emit("stored serial firmware unit=" + std::to_string(unit) + " bytes=" +
         std::to_string(serialStored_[unit].size()));
    if (firmwareSink_) firmwareSink_("serial", unit, serialStored_[unit]);
}

std::vector<ScsiRecordEntry> SimRecord::Scsi() const {
    std::lock_guard lock(mutex_);
    return scsi_;
}

std::vector<SerialRecordEntry> SimRecord::Serial() const {
    std::lock_guard lock(mutex_);
    return serial_;
}

std::vector<std::string> SimRecord::Lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines = lines_;
    // Added to the copy only: the count stays open and can still grow.
    if (lineRepeats_ > 0) lines.push_back(RepeatsLine());
    return lines;
}

std::map<uint8_t, std::vector<uint8_t>> SimRecord::ScsiAssembled() const {
    std::lock_guard lock(mutex_);
    return scsiAssembled_;
}

std::map<uint8_t, std::vector<uint8_t>> SimRecord::ScsiStored() const {
    std::lock_guard lock(mutex_);
    return scsiStored_;
}

std::map<uint8_t, std::vector<uint8_t>> SimRecord::SerialAssembled() const {
    std::lock_guard lock(mutex_);
    return serialAssembled_;
}

std::map<uint8_t, std::vector<uint8_t>> SimRecord::SerialStored() const {
    std::lock_guard lock(mutex_);
    return serialStored_;
}

}  // namespace fw
