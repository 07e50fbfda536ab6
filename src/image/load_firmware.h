// Open File after the user has chosen a file: read, decode, recognise, sum (all platforms).
#pragma once

#include <functional>
#include <string>

#include "core/host.h"
#include "core/settings.h"
#include "core/firmware_image.h"

namespace fw {

// Told the chosen file's name (without folder) once the file is open, before
// the previous image is released; the dialog shows it in its file-name field.
using ShowFileName = std::function<void(const std::string& name)>;

// Loads the file at `path` into `image`: reads it in 0x8000-byte pieces
// (progress 0..60), decodes it (60..100), dumps the raw image when "Option" /
// "Temp" is "ON", identifies it and takes its sum byte (computed and placed,
// or for a ".sum" file taken as it stands). On success records the file in
// the settings and sets image.loaded = 1, returning 1. On failure shows the
// reason (except an unrecognised image) and returns 0 with image.loaded = 0.
// The file itself is only read; opening it never waits (a FIFO or a device is
// refused like a missing file). When the file cannot be opened or read, or is
// empty, `reason` (if given) receives the cause behind the dialog's message.
int LoadFirmwareFile(FirmwareImage& image, Host& host, Settings& settings,
                     const std::string& path, const ShowFileName& showFileName = {},
                     std::string* reason = nullptr);

}  // namespace fw
