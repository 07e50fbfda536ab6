// What the simulated scanner received and stored, kept for tests and written out as it happens (all platforms).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fw {

// One SCSI request as the scanner saw it and how it was answered.
struct ScsiRecordEntry {
    uint8_t adapter = 0;
    uint8_t target = 0;
    std::vector<uint8_t> cdb;
    uint32_t bufLen = 0;
    // WRITE BUFFER fields decoded from the CDB (0 for other commands)
    uint8_t bufferId = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    // the answer
    uint8_t aspiStatus = 0;
    uint8_t targetStatus = 0;
    uint8_t key = 0, asc = 0, ascq = 0;
    // How many identical requests in a row this entry stands for.
    uint32_t repeats = 1;
};

// One serial event: a frame from the host, an ENQ, or bytes outside any frame.
struct SerialRecordEntry {
    enum class Kind { Frame, Enq, Stray };
    Kind kind = Kind::Frame;
    std::vector<uint8_t> bytes;  // the whole frame as received
    bool valid = true;           // STX, ETX and check byte as they should be
    std::vector<uint8_t> answer; // what the scanner sent back (empty when silent)
    // How many identical events in a row this entry stands for.
    uint32_t repeats = 1;
};

// Thread-safe; every method may be called from any thread. An event just like
// the one before (an endless busy poll, say) is counted on the entry and the
// line before instead of being kept again, so the record stays small; the
// count goes out as "(N more times)" when another line follows or the record ends.
class SimRecord {
public:
    SimRecord() = default;
    ~SimRecord();
    SimRecord(const SimRecord&) = delete;
    SimRecord& operator=(const SimRecord&) = delete;

    // Called with one text line per event, at once (the DLL and the serial peer
    // append them to a file).
    using LineSink = std::function<void(const std::string& line)>;
    // Called when a firmware is stored: "scsi" or "serial", the buffer ID or
    // unit, and the bytes.
    using FirmwareSink = std::function<void(const std::string& link, uint8_t id, const std::vector<uint8_t>& bytes)>;

    void SetSinks(LineSink lines, FirmwareSink firmware);

    void AddScsi(const ScsiRecordEntry& entry, const std::string& line);
    void AddSerial(const SerialRecordEntry& entry, const std::string& line);
    void Note(const std::string& line);

    // A device of the simulated scanner's SCSI side: adapter << 8 | target.
    using Face = uint16_t;
    static Face FaceOf(uint8_t adapter, uint8_t target) { return static_cast<Face>(adapter << 8 | target); }

    // Blocks of a download, placed at their offsets (the gaps hold 0xFF), for
    // the buffer ID and for the device it went to.
    void PlaceScsiBlock(uint8_t bufferId, uint32_t offset, const std::vector<uint8_t>& data, Face face = 0);
    void PlaceSerialBlock(uint8_t unit, uint32_t offset, const std::vector<uint8_t>& data);
    // The final request or end frame: what was assembled becomes the stored firmware.
    // A device other than 0:0 stores under its own name too ("scsi A:T" to the sink).
    // Gives what that device stored.
    std::vector<uint8_t> StoreScsiFirmware(uint8_t bufferId, Face face = 0);
    void StoreSerialFirmware(uint8_t unit);

    std::vector<ScsiRecordEntry> Scsi() const;
    std::vector<SerialRecordEntry> Serial() const;
    // Every line, with the count of a repeat still open at the end.
    std::vector<std::string> Lines() const;
    // Assembled blocks per buffer ID or unit, and what the last final request stored.
    std::map<uint8_t, std::vector<uint8_t>> ScsiAssembled() const;
    std::map<uint8_t, std::vector<uint8_t>> ScsiStored() const;
    // What each device stored, by device and buffer ID (several devices at once).
    std::map<std::pair<Face, uint8_t>, std::vector<uint8_t>> ScsiStoredByFace() const;
    // What one device stored under one buffer ID; nothing when it stored none.
    // (A run of many devices asks this of each: it copies that one image only.)
    std::optional<std::vector<uint8_t>> ScsiStoredAt(Face face, uint8_t bufferId) const;
    std::map<uint8_t, std::vector<uint8_t>> SerialAssembled() const;
    std::map<uint8_t, std::vector<uint8_t>> SerialStored() const;

private:
    // Mutex held. `same` says the event equals the one before: the line then
    // only counts as a repeat.
    void Emit(const std::string& line, bool same = false);
    void EmitRepeats();
    std::string RepeatsLine() const;
    static void Place(std::vector<uint8_t>& image, uint32_t offset, const std::vector<uint8_t>& data);

    mutable std::mutex mutex_;
    LineSink lineSink_;
    FirmwareSink firmwareSink_;
    std::vector<ScsiRecordEntry> scsi_;
    std::vector<SerialRecordEntry> serial_;
    std::vector<std::string> lines_;
    std::string lastLine_;
    uint32_t lineRepeats_ = 0;  // repeats of lastLine_ not yet written
    std::map<uint8_t, std::vector<uint8_t>> scsiAssembled_, scsiStored_, serialAssembled_, serialStored_;
    std::map<std::pair<Face, uint8_t>, std::vector<uint8_t>> faceAssembled_, faceStored_;
};

// Hex bytes separated by blanks, for record lines.
std::string HexBytes(const std::vector<uint8_t>& bytes, size_t max = 32);

}  // namespace fw
