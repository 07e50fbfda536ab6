// The records that live once for a whole run of the loader (all platforms).
// The dialog program holds one AppState; the command line and the tests make
// their own, so nothing here is global.
#pragma once

#include "core/countdown.h"
#include "core/transfer_options.h"
#include "core/firmware_image.h"

#include <string>

namespace fw {

struct AppState {
    FirmwareImage image;
    TransferOptions options;
    Countdown countdown;
    // With [Security] RequireSignature=ON: who signed the loaded image, for the About box.
    std::string imageSigner;
};

}  // namespace fw
