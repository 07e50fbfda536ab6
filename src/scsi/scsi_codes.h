// The SCSI and ASPI numbers every side of the SCSI link speaks: request codes,
// ASPI statuses, target statuses and operation codes (all platforms).
//
// One list for the product, the Linux pass-through manager and the simulated
// scanner, so that a value cannot differ between the side that sends a request
// and the side that answers it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fw {

// SRB_Cmd: what a request block asks of the manager.
inline constexpr uint8_t SC_HA_INQUIRY = 0x00;
inline constexpr uint8_t SC_GET_DEV_TYPE = 0x01;  // answered from what the manager found at start-up
inline constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;
inline constexpr uint8_t SC_ABORT_SRB = 0x03;

// SRB_Flags: direction of the data.
inline constexpr uint8_t SRB_DIR_IN = 0x08;
inline constexpr uint8_t SRB_DIR_OUT = 0x10;

// SRB_Status: how the manager ended a request (0 while it is pending).
inline constexpr uint8_t SS_PENDING = 0x00;
inline constexpr uint8_t SS_COMP = 0x01;
inline constexpr uint8_t SS_ABORTED = 0x02;
inline constexpr uint8_t SS_ERR = 0x04;
inline constexpr uint8_t SS_INVALID_HA = 0x81;
inline constexpr uint8_t SS_NO_DEVICE = 0x82;
inline constexpr uint8_t SS_INVALID_SRB = 0xE0;
inline constexpr uint8_t SS_FAILED_INIT = 0xE4;

// SRB_HaStat: what the host adapter saw (0 nothing to report).
inline constexpr uint8_t HASTAT_TIMEOUT = 0x09;
inline constexpr uint8_t HASTAT_COMMAND_TIMEOUT = 0x0B;  // the adapter gave the request up unanswered
inline constexpr uint8_t HASTAT_BUS_RESET = 0x0F;        // a reset or a lost connection ended it
inline constexpr uint8_t HASTAT_SEL_TO = 0x11;  // selection timed out: no device

// SRB_TargStat: the status byte the target returned.
inline constexpr uint8_t kTargetGood = 0x00;
inline constexpr uint8_t kTargetCheckCondition = 0x02;
inline constexpr uint8_t kTargetConditionMet = 0x04;
inline constexpr uint8_t kTargetBusy = 0x08;
inline constexpr uint8_t kTargetIntermediate = 0x10;
inline constexpr uint8_t kTargetReservationConflict = 0x18;
inline constexpr uint8_t kTargetTaskSetFull = 0x28;

// Whether a request that the manager completed without error did what it asked:
// only GOOD says so. CONDITION MET and INTERMEDIATE belong to commands this
// program never sends (PRE-FETCH, linked commands): from a scanner they mean
// the block was not taken.
inline constexpr bool TargetStatusDone(uint8_t status) { return status == kTargetGood; }

// The sense bytes the manager fetches automatically after CHECK CONDITION.
inline constexpr size_t SENSE_LEN = 14;

// Operation codes of the commands the scanner is sent.
inline constexpr uint8_t kOpTestUnitReady = 0x00;
inline constexpr uint8_t kOpInquiry = 0x12;
inline constexpr uint8_t kOpSetWindow = 0x24;
inline constexpr uint8_t kOpWriteBuffer = 0x3B;
inline constexpr uint8_t kOpReadUnitVersions = 0xE0;
// WRITE BUFFER mode 5: download microcode and save.
inline constexpr uint8_t kWriteBufferDownloadAndSave = 0x05;
// Byte 2 of the version read.
inline constexpr uint8_t kUnitVersionsPage = 0x83;

}  // namespace fw
