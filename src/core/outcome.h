// What became of a transfer, a search or a version read: the step that failed
// and why, kept beside the message the user was shown (all platforms).
//
// The dialog shows its messages and needs no more than success or failure;
// the command line turns an outcome into its exit code. Nothing decides by
// reading a message's text.
#pragma once

#include <cstdint>

namespace fw {

enum class Step : uint8_t {
    None,            // nothing failed
    Manager,         // loading the ASPI manager or asking it whether it is ready
    Search,          // the walk over the buses found no scanner
    Ready,           // TEST UNIT READY before the download
    Accept,          // the image does not suit the scanner or its options
    Window,          // SET WINDOW
    Blocks,          // the WRITE BUFFER blocks
    Commit,          // the final request, while the scanner stores the firmware
    Versions,        // the version read
    PortOpen,        // opening the serial port
    Poll,            // the scanner's answer to ENQ
    StartFrame,      // the serial start frame and its acknowledgement
    DataFrames,      // the serial data frames
    EndFrame,        // the serial end frame: the scanner stores the firmware
    VersionRequest,  // the serial version request
};

enum class Cause : uint8_t {
    None,
    NoLibrary,        // no ASPI manager could be loaded
    NoEntryPoint,     // the library lacks an entry point
    NoAccess,         // the manager's devices may not be opened by this user
    ManagerNotReady,  // the manager answered its support request with another status
    NoScanner,        // no accepted scanner answered INQUIRY
    TimedOut,         // a request got no answer within its limit and was aborted
    Busy,             // the target answered BUSY; the serial scanner answered 0x20 or 0x80 too long
    CheckCondition,   // the target answered CHECK CONDITION (sense kept)
    TargetStatus,     // another target status that does not mean done
    Transport,        // the manager ended the request with an error of its own
    WrongImage,       // the image does not suit this scanner
    ShortImage,       // the image holds too few bytes for the link
    NoAnswer,         // the serial scanner did not answer, or answered wrongly
    WriteFailed,      // a serial write failed
    Stopped,          // a stop was requested (command line): nothing more was asked
};

// What a CHECK CONDITION's sense key says, in the categories sg3_utils sorts
// sense into: a script or a message can tell a scanner that is not ready
// from one that refused the command or one that broke.
enum class SenseCategory : uint8_t {
    None,              // no CHECK CONDITION
    NoSense,           // key 0
    RecoveredError,    // key 1
    NotReady,          // key 2
    MediumOrHardware,  // keys 3 and 4
    IllegalRequest,    // key 5
    UnitAttention,     // key 6
    DataProtect,       // key 7
    AbortedCommand,    // key 0x0B
    Miscompare,        // key 0x0E
    Other,             // blank check, vendor specific, copy aborted, volume overflow, ...
};

constexpr SenseCategory SenseCategoryOf(uint8_t senseKey) {
    switch (senseKey & 0x0F) {
        case 0x00:
            return SenseCategory::NoSense;
        case 0x01:
            return SenseCategory::RecoveredError;
        case 0x02:
            return SenseCategory::NotReady;
        case 0x03:
        case 0x04:
            return SenseCategory::MediumOrHardware;
        case 0x05:
            return SenseCategory::IllegalRequest;
        case 0x06:
            return SenseCategory::UnitAttention;
        case 0x07:
            return SenseCategory::DataProtect;
        case 0x0B:
            return SenseCategory::AbortedCommand;
        case 0x0E:
            return SenseCategory::Miscompare;
        default:
            return SenseCategory::Other;
    }
}

// "not ready", "unit attention", ... ("" for None).
constexpr const char* SenseCategoryName(SenseCategory category) {
    switch (category) {
        case SenseCategory::None:
            return "";
        case SenseCategory::NoSense:
            return "no sense";
        case SenseCategory::RecoveredError:
            return "recovered error";
        case SenseCategory::NotReady:
            return "not ready";
        case SenseCategory::MediumOrHardware:
            return "medium or hardware error";
        case SenseCategory::IllegalRequest:
            return "illegal request";
        case SenseCategory::UnitAttention:
            return "unit attention";
        case SenseCategory::DataProtect:
            return "data protect";
        case SenseCategory::AbortedCommand:
            return "aborted command";
        case SenseCategory::Miscompare:
            return "miscompare";
        case SenseCategory::Other:
            return "other";
    }
    return "";
}

// The sense of a SCSI request that ended in CHECK CONDITION; all 0 for any
// other end.
struct LastSense {
    uint8_t eom = 0;  // 0 or 0x40
    uint8_t ili = 0;  // 0 or 0x20
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
};

// A SCSI request's outcome is Ok when its manager completed it and the target
// answered GOOD; a failed one names the step of its command.
struct Outcome {
    Step step = Step::None;
    Cause cause = Cause::None;
    uint8_t status = 0;    // the target status, or for Transport the manager's status
    LastSense sense = {};  // of a CHECK CONDITION
    // A SCSI request's block as its manager left it: SRB_Status (SS_ABORTED
    // for one that was aborted) and SRB_HaStat.
    uint8_t srbStatus = 0;
    uint8_t hostStatus = 0;

    bool Ok() const { return step == Step::None; }
    // The category of a CHECK CONDITION's sense key; None for any other end.
    SenseCategory Category() const {
        return cause == Cause::CheckCondition ? SenseCategoryOf(sense.key) : SenseCategory::None;
    }
};

inline Outcome Failed(Step step, Cause cause) { return Outcome{step, cause}; }

}  // namespace fw
