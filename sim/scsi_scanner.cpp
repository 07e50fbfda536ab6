// The simulated scanner's SCSI side (all platforms).
#include "sim/scsi_scanner.h"

#include "core/firmware_image.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace fw {
namespace {

// Length of the full INQUIRY answer. Its byte 4 counts the bytes that follow it, so it carries 96
// - 5 = 91.
constexpr size_t kInquiryLength = 96;

// Reads three bytes, most significant first: 01 02 03 gives 0x010203. There is no bounds check
// here, so the caller must know that the CDB reaches at + 2.
uint32_t Be24(const std::vector<uint8_t>& cdb, size_t at) {
    return static_cast<uint32_t>(cdb[at]) << 16 | static_cast<uint32_t>(cdb[at + 1]) << 8 | cdb[at + 2];
}

// The length checks here are what lets Execute and Answer index the CDB directly: SetWindow,
// WriteBuffer, Commit and ReadVersions imply at least 10 bytes, Inquiry and TestUnitReady at least
// 6. Lowering a limit means checking those reads again.
SimEvent EventOf(const std::vector<uint8_t>& cdb) {
    // A CDB too short for its command is treated as an unknown command.
    if (cdb.size() >= 6) {
        if (cdb[0] == kOpInquiry) return SimEvent::Inquiry;
        if (cdb[0] == kOpTestUnitReady) return SimEvent::TestUnitReady;
    }
    if (cdb.size() >= 10) {
        if (cdb[0] == kOpSetWindow) return SimEvent::SetWindow;
        // A WRITE BUFFER whose length in bytes 6 to 8 is zero carries no block; it is the commit
        // that ends a download.
        if (cdb[0] == kOpWriteBuffer) return Be24(cdb, 6) == 0 ? SimEvent::Commit : SimEvent::WriteBuffer;
        if (cdb[0] == kOpReadUnitVersions) return SimEvent::ReadVersions;
    }
    return SimEvent::AnyScsi;
}

const char* NameOf(SimEvent event) {
    switch (event) {
        case SimEvent::Inquiry: return "INQUIRY";
        case SimEvent::TestUnitReady: return "TEST_UNIT_READY";
        case SimEvent::SetWindow: return "SET_WINDOW";
        case SimEvent::WriteBuffer: return "WRITE_BUFFER";
        case SimEvent::Commit: return "WRITE_BUFFER(final)";
        case SimEvent::ReadVersions: return "READ_VERSIONS";
        default: return "OTHER";
    }
}

// Sets all three parts of the failure together, since the record and Describe take the sense as
// meaningful once the target status is CHECK CONDITION.
void CheckCondition(ScsiReply& reply, uint8_t key, uint8_t asc, uint8_t ascq, uint8_t flags = 0) {
    reply.aspiStatus = SS_ERR;
    reply.targetStatus = kTargetCheckCondition;
    reply.sense = SenseBytes(key, asc, ascq, flags);
}

// Builds the record line from the finished reply. The entry must already hold the buffer fields
// and the sense values, because they are printed from there and not from the reply.
std::string Describe(const ScsiRequest& request, SimEvent event, const ScsiRecordEntry& e, const ScsiReply& reply) {
    char text[200];
    std::snprintf(text, sizeof text, "scsi %u:%u %s cdb=", request.adapter, request.target, NameOf(event));
    std::string line = std::string(text) + HexBytes(request.cdb);
    if (event == SimEvent::WriteBuffer || event == SimEvent::Commit) {
        std::snprintf(text, sizeof text, " id=%u offset=0x%06X length=%u", e.bufferId, e.offset, e.length);
        line += text;
    }
    // Tested before hang, because Execute sets hang on a dropped request as well; the other order
    // would record every drop as pending.
    if (reply.drop) {
        std::snprintf(text, sizeof text, " -> connection dropped");
    } else if (reply.hang) {
        std::snprintf(text, sizeof text, " -> pending until aborted");
    } else if (reply.targetStatus == kTargetCheckCondition) {
        std::snprintf(text, sizeof text, " -> aspi=0x%02X CHECK %02X/%02X/%02X", reply.aspiStatus, e.key, e.asc,
                      e.ascq);
    } else {
        std::snprintf(text, sizeof text, " -> aspi=0x%02X target=0x%02X", reply.aspiStatus, reply.targetStatus);
    }
    return line + text;
}

}  // namespace

std::array<uint8_t, SENSE_LEN> SenseBytes(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t flags) {
    std::array<uint8_t, SENSE_LEN> sense{};
    sense[0] = 0x70;  // current error, fixed format
    // The key takes the low four bits, and of the flags only bits 6 and 5 pass: key 0x05 with
    // flags 0x20 gives 0x25.
    sense[2] = static_cast<uint8_t>((key & 0x0F) | (flags & 0x60));
    sense[7] = 10;    // additional length of the full 18-byte form
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

// Gives the offset in the version bytes that belongs to a buffer id, or nothing when the
// configuration maps none; Completed then leaves the versions alone.
std::optional<size_t> VersionFieldOf(const SimConfig& config, uint8_t bufferId) {
    const auto field = config.scsiVersionFields.find(bufferId);
    if (field == config.scsiVersionFields.end()) return std::nullopt;
    return field->second;
}

// Takes the four bytes after the first "VERSION = " as they are, so "VERSION = 1.20" gives "1.20".
// The mark is 10 bytes long, so fewer than 14 bytes from its start to the end of the image count
// as no version.
std::optional<std::vector<uint8_t>> StoredVersionText(const std::vector<uint8_t>& image) {
    static const std::string kMark = "VERSION = ";
    auto found = std::search(image.begin(), image.end(), kMark.begin(), kMark.end());
    if (found == image.end() || image.end() - found < static_cast<std::ptrdiff_t>(kMark.size() + 4))
        return std::nullopt;
    found += static_cast<std::ptrdiff_t>(kMark.size());
    return std::vector<uint8_t>(found, found + 4);
}

ScsiScanner::ScsiScanner(const SimConfig& config, SimRecord& record)
    : config_(config), record_(record), rules_(config.rules) {}

// Each face gets its own copy of the configured versions at first use, so a store on one device
// does not change what another reports. Callers hold mutex_, since even a read may add an entry.
std::vector<uint8_t>& ScsiScanner::VersionsOf(SimRecord::Face face) {
    auto [it, added] = unitVersions_.try_emplace(face);
    if (added) it->second = config_.unitVersions;
    return it->second;
}

uint32_t ScsiScanner::SupportInfo() {
    char text[80];
    std::snprintf(text, sizeof text, "support info status=0x%02X adapters=%u", config_.supportStatus,
                  config_.adapterCount);
    record_.Note(text);
    // The status goes above the low byte and the adapter count into it: status 0x01 with 2
    // adapters gives 0x0102.
    return static_cast<uint32_t>(config_.supportStatus) << 8 | config_.adapterCount;
}

// The first configured device with this address wins if two share it; null when there is none.
const SimDevice* ScsiScanner::DeviceAt(uint8_t adapter, uint8_t target) const {
    for (const SimDevice& d : config_.devices)
        if (d.adapter == adapter && d.target == target) return &d;
    return nullptr;
}

std::optional<uint8_t> ScsiScanner::DeviceTypeAt(uint8_t adapter, uint8_t target) const {
    const SimDevice* device = DeviceAt(adapter, target);
    if (!device) return std::nullopt;
    // The low five bits are the device type and the upper three the qualifier, so 0x66 gives 0x06.
    // The INQUIRY answer sends the byte unmasked.
    return static_cast<uint8_t>(device->type & 0x1F);
}

// Classifies the CDB, lets a rule or the ordinary answer fill the reply, records the result and
// marks a successful commit. Nothing is stored as firmware here: that waits until the reply is
// handed to Completed, so a delayed commit that is given up leaves no firmware behind.
ScsiReply ScsiScanner::Execute(const ScsiRequest& request) {
    // Held until the reply is recorded, so requests from several threads are recorded in the order
    // in which their rules were matched.
    std::lock_guard lock(mutex_);
    ScsiReply reply;
    SimEvent event = EventOf(request.cdb);
    ScsiRecordEntry entry;
    entry.adapter = request.adapter;
    entry.target = request.target;
    entry.cdb = request.cdb;
    entry.bufLen = request.bufLen;
    if (event == SimEvent::WriteBuffer || event == SimEvent::Commit) {
        entry.bufferId = request.cdb[2];
        entry.offset = Be24(request.cdb, 3);
        entry.length = Be24(request.cdb, 6);
    }

    // The CDB may be short or even empty, so byte 8 and the operation code fall back to zero
    // instead of being read past the end.
    RuleQuery query{event, request.adapter, request.target, entry.bufferId, entry.offset,
                    request.cdb.size() > 8 ? request.cdb[8] : uint8_t{0}, request.cdb.empty() ? uint8_t{0} : request.cdb[0]};
    std::optional<SimAction> action = rules_.Match(query);
    const SimDevice* device = DeviceAt(request.adapter, request.target);

    // The order of this chain is the precedence. Rules come before the adapter and device checks,
    // so a rule can also answer for an address that has no device. An action with only a delay or
    // garble falls through to the ordinary answer.
    if (action && (action->hang || action->drop)) {
        // A face without a connection to drop keeps the request pending instead.
        reply.hang = true;
        reply.drop = action->drop;
    } else if (action && action->check) {
        CheckCondition(reply, action->key, action->asc, action->ascq, action->senseFlags);
    } else if (action && action->aspiStatus) {
        reply.aspiStatus = *action->aspiStatus;
    } else if (action && action->targetStatus) {
        reply.targetStatus = *action->targetStatus;
    } else if (request.adapter >= config_.adapterCount) {
        // Checked before the device, so an adapter number beyond the configured count is told
        // apart from an empty address on an existing adapter.
        reply.aspiStatus = SS_INVALID_HA;
    } else if (device == nullptr || request.lun != 0) {
        reply.aspiStatus = SS_NO_DEVICE;
    } else {
        Answer(request, event, *device, reply, action && action->garble);
    }
    // Added, not assigned, and only after Answer, which sets the commit delay: a commit delay of
    // 2000 with a rule delay of 500 waits 2500 ms.
    if (action) reply.delayMs += action->delayMs;

    entry.aspiStatus = reply.aspiStatus;
    entry.targetStatus = reply.targetStatus;
    if (reply.targetStatus == kTargetCheckCondition) {
        // Byte 2 of the sense also holds the flag bits, which are masked off to leave the key.
        entry.key = reply.sense[2] & 0x0F;
        entry.asc = reply.sense[12];
        entry.ascq = reply.sense[13];
    }
    record_.AddScsi(entry, Describe(request, event, entry, reply));
    // A commit that hangs or ends in an error is not marked, so Completed ignores it.
    if (event == SimEvent::Commit && !reply.hang && reply.aspiStatus == SS_COMP && reply.targetStatus == 0) {
        reply.storesFirmware = true;
        reply.bufferId = entry.bufferId;
        // Kept in the reply because Completed no longer sees the request and must find the same
        // device's data.
        reply.face = SimRecord::FaceOf(request.adapter, request.target);
    }
    return reply;
}

// Lets a NOP be subject to the same rules as commands. It takes the lock because Execute matches
// against the same rules_ object.
std::optional<SimAction> ScsiScanner::NopRule(uint8_t adapter, uint8_t target) {
    std::lock_guard lock(mutex_);
    RuleQuery query;
    query.event = SimEvent::Nop;
    query.adapter = adapter;
    query.target = target;
    return rules_.Match(query);
}

// Second half of a commit. The firmware is stored first, whether or not the versions follow it;
// the version steps after that may each stop without undoing the store. It locks mutex_ itself, so
// it must not be called with that lock held.
void ScsiScanner::Completed(const ScsiReply& reply) {
    if (!reply.storesFirmware) return;
    // What this device itself stored: another device may have stored since.
    const std::vector<uint8_t> image = record_.StoreScsiFirmware(reply.bufferId, reply.face);
    if (!config_.versionsFollowStore) return;
    const auto field = VersionFieldOf(config_, reply.bufferId);
    if (!field) return;
    const auto version = StoredVersionText(image);
    if (!version) return;
    std::lock_guard lock(mutex_);
    std::vector<uint8_t>& versions = VersionsOf(reply.face);
    // A field at offset 4 needs 8 bytes; a shorter version block is extended with zeros so that
    // the copy below stays inside it.
    if (versions.size() < *field + 4) versions.resize(*field + 4, 0);
    // Only these four bytes change, and the next READ_VERSIONS on this face returns them.
    std::copy(version->begin(), version->end(), versions.begin() + static_cast<std::ptrdiff_t>(*field));
}

// The ordinary answers of a scanner that is present and well.
void ScsiScanner::Answer(const ScsiRequest& request, SimEvent event, const SimDevice& device, ScsiReply& reply,
                         bool garble) {
    const std::vector<uint8_t>& cdb = request.cdb;
    // Runs under the lock taken in Execute, which VersionsOf relies on. The reads of the CDB rest
    // on the lengths EventOf has checked.
    switch (event) {
        case SimEvent::Inquiry: {
            std::vector<uint8_t> data(kInquiryLength, 0);
            data[0] = device.type;
            data[2] = 0x02;  // SCSI-2
            data[3] = 0x02;
            data[4] = static_cast<uint8_t>(kInquiryLength - 5);
            // Each text is cut to its field of 8, 16 or 4 bytes; a shorter one leaves zero bytes
            // behind it, not blanks.
            std::copy_n(device.vendor.begin(), std::min<size_t>(8, device.vendor.size()), data.begin() + 8);
            std::copy_n(device.product.begin(), std::min<size_t>(16, device.product.size()), data.begin() + 16);
            std::copy_n(device.revision.begin(), std::min<size_t>(4, device.revision.size()), data.begin() + 32);
            // Bytes 3-4; the scanner's own hosts leave byte 3 zero.
            size_t allocation = cdb.size() > 4 ? size_t{cdb[3]} << 8 | cdb[4] : 0;
            // The smallest of the three limits wins: an allocation of 36 with a 64-byte buffer
            // returns 36 bytes. Byte 4 still says 91, so the host can see that there is more.
            data.resize(std::min({allocation, data.size(), static_cast<size_t>(request.bufLen)}));
            reply.dataIn = std::move(data);
            break;
        }
        case SimEvent::TestUnitReady:
        case SimEvent::SetWindow:
            break;
        case SimEvent::WriteBuffer: {
            // Not zero here, since EventOf turns a zero length into Commit.
            uint32_t length = Be24(cdb, 6);
            // The mode is in the low five bits of byte 1; the upper bits are ignored.
            if ((cdb[1] & 0x1F) != kWriteBufferDownloadAndSave) {
                CheckCondition(reply, 0x05, 0x24, 0x00);  // only download-and-save is supported
            } else if (request.dataOut.size() < length) {
                // This test must come before the block is cut out of dataOut, which would
                // otherwise read past its end. Data beyond the CDB's length is ignored.
                reply.aspiStatus = SS_ERR;  // the host's buffer is shorter than the CDB says
            } else if (size_t{Be24(cdb, 3)} + length > kImageSize) {
                // The scanner's buffer holds one firmware memory image: a block
                // past its end is refused, not taken into memory it lacks.
                CheckCondition(reply, 0x05, 0x24, 0x00);
            } else {
                // A copy, so garbling changes what the scanner keeps and not the caller's request.
                std::vector<uint8_t> block(request.dataOut.begin(),
                                           request.dataOut.begin() + static_cast<std::ptrdiff_t>(length));
                // A scanner that takes a block and keeps other bytes than it was sent.
                if (garble)
                    for (uint8_t& byte : block) byte = static_cast<uint8_t>(~byte);
                // Blocks are kept by buffer id and face, so downloads to two devices do not mix.
                // The block only becomes stored firmware after a commit reaches Completed.
                record_.PlaceScsiBlock(cdb[2], Be24(cdb, 3), std::move(block),
                                       SimRecord::FaceOf(request.adapter, request.target));
            }
            break;
        }
        case SimEvent::Commit:
            // A refused commit gets no commit delay and, with its CHECK CONDITION, is not marked
            // for storing.
            if ((cdb[1] & 0x1F) != kWriteBufferDownloadAndSave) CheckCondition(reply, 0x05, 0x24, 0x00);
            else reply.delayMs = config_.commitDelayMs;
            break;
        case SimEvent::ReadVersions: {
            // Only byte 8 is used, so at most 255 bytes can be asked for.
            size_t allocation = cdb.size() > 8 ? cdb[8] : 0;
            // A copy, so the resizing below does not alter the versions kept for this face.
            std::vector<uint8_t> data(VersionsOf(SimRecord::FaceOf(request.adapter, request.target)));
            // Unlike INQUIRY, a longer request is filled up with zeros: 32 bytes asked for with 16
            // kept give 32, then cut to the host's buffer.
            data.resize(allocation, 0);
            data.resize(std::min(data.size(), static_cast<size_t>(request.bufLen)));
            reply.dataIn = std::move(data);
            break;
        }
        default:
            // Also reached by known operation codes whose CDB is too short, which EventOf reports
            // as AnyScsi.
            CheckCondition(reply, 0x05, 0x20, 0x00);  // invalid command operation code
            break;
    }
}

}  // namespace fw
