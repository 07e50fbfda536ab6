// The simulated scanner's configuration: identity, timing and a script of conditions (all platforms).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fw {

// A device that answers INQUIRY at one adapter and target ID.
struct SimDevice {
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t type = 0x06;                    // reply byte 0: qualifier and peripheral type
    std::string vendor = "Q.L.Z.  ";        // 8 bytes, blank-padded
    std::string product = "JQ-Z4077 nfb    ";  // 16 bytes
    std::string revision = "1.00";          // 4 bytes
};

// What one scripted rule reacts to.
enum class SimEvent {
    // SCSI requests
    Inquiry, TestUnitReady, SetWindow, WriteBuffer, Commit, ReadVersions, AnyScsi,
    // serial
    Frame, Enq,
    // iSCSI: a NOP-Out ping from the initiator
    Nop,
};

// What a rule does to the answer. Fields left unset keep the ordinary answer.
struct SimAction {
    // SCSI
    std::optional<uint8_t> aspiStatus;    // transport failure: ASPI status other than 1
    std::optional<uint8_t> targetStatus;  // completed with this target status (8 = BUSY)
    bool check = false;                   // CHECK CONDITION with the sense below
    uint8_t key = 0, asc = 0, ascq = 0;
    uint8_t senseFlags = 0;               // 0x40 end of medium, 0x20 incorrect length
    bool hang = false;                    // never completes until aborted
    bool drop = false;                    // iSCSI: the connection is closed instead of an answer
    bool garble = false;                  // WRITE BUFFER: GOOD, but the block is placed with its bytes inverted
    // serial
    std::optional<uint8_t> ackByte;       // answer a frame with this byte instead of ACK
    std::optional<uint8_t> replyStatus;   // ENQ reply status
    bool silent = false;                  // no answer at all
    bool noStx = false;                   // the reply starts with 0xFF instead of STX
    size_t splitAt = 0;                   // send the reply in two pieces: this many bytes first,
    int splitPauseMs = 0;                 //   then the rest after this pause
    std::optional<uint16_t> payloadLength;  // declare and send this many payload bytes
    bool exitAfter = false;               // the serial peer ends after this answer
    // both
    int delayMs = 0;                      // extra time before the answer
};

// A rule: an event with filters, which of its matches it applies to, and an action.
// Every rule counts the requests that pass its filters (1, 2, 3, ...), whether or
// not an earlier rule took them; `times` selects which of those counts it acts on.
struct SimRule {
    SimEvent event = SimEvent::AnyScsi;
    std::optional<uint8_t> adapter, target, bufferId, command;
    std::optional<uint32_t> offset;
    std::optional<uint8_t> allocation;
    std::vector<std::pair<uint32_t, uint32_t>> times;  // inclusive ranges; empty = every match
    SimAction action;
};

struct SimConfig {
    // ASPI manager
    uint8_t supportStatus = 0x01;
    uint8_t adapterCount = 1;
    std::vector<SimDevice> devices{SimDevice{}};
    int completionDelayMs = 1;   // every request stays pending this long
    int commitDelayMs = 200;     // the final zero-length WRITE BUFFER: storing the firmware
    int abortDelayMs = 0;        // an aborted request ends (SS_ABORTED) this long after the abort
    // Reply of the version read (0xE0): the first 12, 20 or 24 bytes are sent.
    std::vector<uint8_t> unitVersions = BytesOf("B100P200T300M400I500F600");
    // After a store, the unit it was for reports the stored image's version.
    bool versionsFollowStore = true;
    // Where the version read shows the firmware of each buffer ID: the byte
    // offset of its 4-byte field. A buffer ID not listed shows nowhere.
    std::map<uint8_t, size_t> scsiVersionFields{{0, 4}, {1, 12}, {2, 16}, {3, 20}};

    // Serial line
    bool serialPacing = false;   // 19200 baud, 11 bits a byte
    bool ctsRaised = true;       // false: the line accepts no bytes at all
    bool exitAfterDownload = false;
    // Payload of the reply to the version request; bytes 4-5 are reply bytes 9-10,
    // bytes 8-11 and 12-15 the unit versions at reply bytes 13-16 and 17-20.
    std::vector<uint8_t> serialVersionPayload = DefaultSerialVersionPayload();
    // With versionsFollowStore, a store for this unit puts the stored image's
    // version into payload bytes 8-11 (the mechanism controller's), a store
    // for unit 2 or 3 (an imprinter) into bytes 12-15.
    uint8_t serialMechaUnit = 0;

    std::vector<SimRule> rules;

    static std::vector<uint8_t> BytesOf(const std::string& text) {
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    static std::vector<uint8_t> DefaultSerialVersionPayload() {
        return {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                'M', '1', '0', '5', 'I', '2', '0', '0'};
    }
};

// Parses the text form (see docs/simulator.md). On failure returns nothing and
// puts "line N: what is wrong" into `error`.
std::optional<SimConfig> ParseSimConfig(const std::string& text, std::string& error);

// A configuration longer than this is refused unread.
inline constexpr uint64_t kMaxSimConfigBytes = 1024 * 1024;

// Reads and parses a configuration file: a regular file of at most
// kMaxSimConfigBytes; anything else is refused with the reason in `error`.
std::optional<SimConfig> LoadSimConfigFile(const std::string& path, std::string& error);

}  // namespace fw
