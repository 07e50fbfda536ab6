// The user's choices for a transfer (all platforms).
#pragma once

#include <string>

namespace fw {

struct TransferOptions {
    int useSerial = 0;      // 0 SCSI, 1 serial
    int postImprinter = 0;  // 0 Pre, 1 Post
    int optionMode = 0;     // 1 once the hidden option command was given
    std::string comPort = "COM1";  // the dialog reads its port list instead
};

}  // namespace fw
