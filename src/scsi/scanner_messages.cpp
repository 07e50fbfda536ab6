// Scanner conditions and the loader's own codes turned into warning boxes (all platforms).
#include "scsi/scanner_messages.h"

#include <cstdio>
#include <string>

#include "app/string_table.h"

namespace fw {
namespace {

struct MessageRow {
    SenseCode code;
    int stringId;
};

// Searched from the top; the first row with the code gives the text.
constexpr MessageRow kScannerMessageTable[] = {
    {0x000000, 17}, {0x020000, 18}, {0x020401, 19}, {0x020480, 20}, {0x020481, 21},
    {0x033A00, 22}, {0x038001, 23}, {0x038002, 24}, {0x038003, 25}, {0x038004, 26},
    {0x040880, 27}, {0x040881, 28}, {0x040882, 29}, {0x044480, 30}, {0x044481, 31},
    {0x044700, 32}, {0x048001, 33}, {0x048002, 34}, {0x048003, 35}, {0x048004, 36},
    {0x048005, 37}, {0x051A00, 38}, {0x052000, 39}, {0x052400, 40}, {0x052500, 41},
    {0x052600, 42}, {0x052C01, 43}, {0x052C02, 44}, {0x052C80, 45}, {0x052C81, 46},
    {0x053D00, 47}, {0x062900, 48}, {0x0B1B00, 49}, {0x0B4300, 50}, {0x0B4900, 51},
    {0x0B8001, 52}, {0x040C80, 53}, {0x048101, 54}, {0xFF0002, 60}, {0xFF0003, 61},
    {0xFF0004, 62}, {0xFF0008, 66}, {0xFF000A, 68}, {0xFF0201, 83}, {0xFF000B, 88},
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
inline constexpr int kGenericErrorText = 72;
inline constexpr int kScannerCaption = 69;
inline constexpr int kSourceCaption = 70;
inline constexpr int kDownloadCaption = 82;

std::string MessageText(uint8_t key, uint8_t asc, uint8_t ascq) {
    const SenseCode code = PackSenseCode(key, asc, ascq);
    for (const MessageRow& row : kScannerMessageTable)
        if (row.code == code) return LoadText(row.stringId, kTextBuffer);
    char codes[32];
    std::snprintf(codes, sizeof codes, "%.1x, %.2x, %.2x H", unsigned{key}, unsigned{asc},
                  unsigned{ascq});
    return LoadText(kGenericErrorText, kTextBuffer) + codes;
}

int CaptionId(uint8_t key, uint8_t asc) {
    if (key != kOwnCodeKey) return kScannerCaption;
    return asc == 0 ? kSourceCaption : kDownloadCaption;
}

}  // namespace

void ReportScannerError(Host& host, Owner owner, uint8_t key, uint8_t asc, uint8_t ascq) {
    const std::string text = MessageText(key, asc, ascq);
    const std::string caption = LoadText(CaptionId(key, asc), kCaptionBuffer);
    host.ShowWarning(text.c_str(), caption.c_str(), owner, true);
}

int IsToleratedCondition(uint8_t key, uint8_t asc, uint8_t ascq) {
    const SenseCode code = PackSenseCode(key, asc, ascq);
    for (SenseCode tolerated : kToleratedConditionTable)
        if (tolerated == code) return 1;
    return 0;
}

}  // namespace fw
