// Scanner conditions and the loader's own codes turned into warning boxes (all platforms).
#pragma once

#include <cstdint>

#include "core/host.h"

namespace fw {

// key << 16 | ASC << 8 | ASCQ; key 0xFF marks the loader's own codes.
using SenseCode = uint32_t;

constexpr SenseCode PackSenseCode(uint8_t key, uint8_t asc, uint8_t ascq) {
    return static_cast<SenseCode>(key) << 16 | static_cast<SenseCode>(asc) << 8 | ascq;
}

// The loader's own codes (key 0xFF).
inline constexpr uint8_t kOwnCodeKey = 0xFF;
inline constexpr uint8_t kNoLibrary = 0x02;       // FF/00/02
inline constexpr uint8_t kNoSupportInfo = 0x03;   // FF/00/03
inline constexpr uint8_t kNoSendCommand = 0x04;   // FF/00/04
inline constexpr uint8_t kAspiNotReady = 0x08;    // FF/00/08
inline constexpr uint8_t kScannerBusy = 0x0A;     // FF/00/0A
inline constexpr uint8_t kNoAnswerInTime = 0x0B;  // FF/00/0B
inline constexpr uint8_t kNoAccessRights = 0x0C;  // FF/00/0C: the SCSI ports need an administrator
inline constexpr uint8_t kDownloadAsc = 0x02;     // FF/02/01: image does not suit the scanner
inline constexpr uint8_t kWrongImage = 0x01;

// Shows the message for the code in a task-modal warning box owned by `owner`
// and returns once the user has closed it. A code without a message of its
// own still gets the generic text with the three codes in hexadecimal.
void ReportScannerError(Host& host, Owner owner, uint8_t key, uint8_t asc, uint8_t ascq);

// 1 when a download may go ahead although the scanner reports this condition.
int IsToleratedCondition(uint8_t key, uint8_t asc, uint8_t ascq);

}  // namespace fw
