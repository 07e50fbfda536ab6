// The user's choices for a transfer (all platforms).
#pragma once

#include <string>

#include "core/firmware_image.h"

namespace fw {

enum class TransferLink : int { Scsi = 0, Serial = 1 };

struct TransferOptions {
    TransferLink useSerial = TransferLink::Scsi;
    int postImprinter = 0;  // 0 Pre, 1 Post
    int optionMode = 0;     // 1 once the hidden option command was given
    std::string comPort = "COM1";  // the dialog reads its port list instead
};

}  // namespace fw
