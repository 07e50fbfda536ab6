// Scanner conditions and the loader's own codes turned into warning boxes (all platforms).
#include "scsi/scanner_messages.h"

#include <cstdio>
#include <string>

#include "core/string_table.h"

namespace fw {
namespace {

// Turns a key, ASC and ASCQ into a warning box, and tells separately whether a download may ignore
// such a condition. The three bytes are packed into one number, which is searched for in a message
// table to get the text, while the caption follows from key and ASC alone. The tolerated
// conditions have a table of their own, so a code added to one table does not change the other.
// The searches keep no state between calls.
struct MessageRow {
    SenseCode code;
    int stringId;
};

// Searched from the top; the first row with the code gives the text.
constexpr MessageRow kScannerMessageTable[] = {
    {0x000000, kStrNoSense},
    {0x020000, kStrNotReady},
    {0x020401, kStrBecomingReady},
    {0x020480, kStrDoorOpen},
    {0x020481, kStrDoorOpen2},
    {0x033A00, kStrNoPaper},
    {0x038001, kStrJam1},
    {0x038002, kStrJam2},
    {0x038003, kStrJam3},
    {0x038004, kStrPaperRemains},
    {0x040880, kStrParameterError},
    {0x040881, kStrDmaError},
    {0x040882, kStrCommandError},
    {0x044480, kStrRamError},
    {0x044481, kStrEepromError},
    {0x044700, kStrScsiParityError},
    {0x048001, kStrLampShortInRange},
    {0x048002, kStrPaperDetectError},
    {0x048003, kStrLampShortOutOfRange},
    {0x048004, kStrHopperError},
    {0x048005, kStrPaperSensorError},
    {0x051A00, kStrListLengthError},
    {0x052000, kStrInvalidOpcode},
    {0x052400, kStrInvalidCdbField},
    {0x052500, kStrLunNotSupported},
    {0x052600, kStrInvalidListField},
    {0x052C01, kStrTooManyWindows},
    {0x052C02, kStrInvalidWindows},
    {0x052C80, kStrShortOfAreaMemory},
    {0x052C81, kStrNoBackUnit},
    {0x053D00, kStrInvalidIdentify},
    {0x062900, kStrUnitAttention},
    {0x0B1B00, kStrSyncTransferError},
    {0x0B4300, kStrMessageError},
    {0x0B4900, kStrInvalidMessage},
    {0x0B8001, kStrImageTransferError},
    {0x040C80, kStrSaveFailed},
    {0x048101, kStrEepromWriteError},
    {0xFF0002, kStrLoadLibraryError},
    {0xFF0003, kStrSupportInfoAddressError},
    {0xFF0004, kStrSendCommandAddressError},
    {0xFF0008, kStrAspiNotInitialized},
    {0xFF000A, kStrScannerBusy},
    {0xFF0201, kStrWrongScanner},
    {0xFF000B, kStrNoAnswerInTime},
    {0xFF000C, kStrStartAsAdministrator},
};

// Conditions under which the scanner can take new firmware although it is
// not ready to scan: door open, paper trouble, its own hardware faults.
constexpr SenseCode kToleratedConditionTable[] = {
    0x020480, 0x020481, 0x033A00, 0x038001, 0x038002, 0x038003, 0x038004,
    0x040880, 0x040881, 0x040882, 0x044480, 0x044481, 0x044700, 0x048001,
    0x048002, 0x048003, 0x048004, 0x048005, 0x051A00, 0x052C81, 0x048101,
};

inline constexpr size_t kTextBuffer = 180;
inline constexpr size_t kCaptionBuffer = 128;

// 02/04/01 packs to 0x020401 and finds its row; 03/11/00 has none, so the generic text is followed
// by "3, 11, 00 H".
std::string MessageText(uint8_t key, uint8_t asc, uint8_t ascq) {
    const SenseCode code = PackSenseCode(key, asc, ascq);
    for (const MessageRow& row : kScannerMessageTable)
        if (row.code == code) return LoadText(row.stringId, kTextBuffer);
    // The longest result, "ff, ff, ff H", takes 12 characters and the terminator.
    char codes[32];
    std::snprintf(codes, sizeof codes, "%.1x, %.2x, %.2x H", unsigned{key}, unsigned{asc},
                  unsigned{ascq});
    return LoadText(kStrScannerErrorCode, kTextBuffer) + codes;
}

int CaptionId(uint8_t key, uint8_t asc) {
    // The key is tested first because a scanner's sense can have ASC 0 too, as 00/00/00 does. Of
    // the loader's own codes, FF/00/0A gets the source caption and FF/02/01 the download one.
    if (key != kOwnCodeKey) return kStrScannerMessage;
    return asc == 0 ? kStrSourceMessage : kStrDownloadMessage;
}

}  // namespace

void ReportScannerError(Host& host, Owner owner, uint8_t key, uint8_t asc, uint8_t ascq) {
    const std::string text = MessageText(key, asc, ascq);
    const std::string caption = LoadText(CaptionId(key, asc), kCaptionBuffer);
    // Both pointers refer to local strings and are valid only until this function returns.
    host.ShowWarning(text.c_str(), caption.c_str(), owner, true);
}

// All three bytes must match: 04/81/01 gives 1, but 04/0C/80 and 02/04/01 give 0, as does every
// code with key 0xFF.
int IsToleratedCondition(uint8_t key, uint8_t asc, uint8_t ascq) {
    const SenseCode code = PackSenseCode(key, asc, ascq);
    for (SenseCode tolerated : kToleratedConditionTable)
        if (tolerated == code) return 1;
    return 0;
}

}  // namespace fw
