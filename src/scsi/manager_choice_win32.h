// The ASPI manager of a Windows machine as the dialog and fwload-cli.exe use
// it: WNASPI32.DLL when it loads, otherwise the built-in pass-through
// manager, as [SCSI] Manager in the settings file allows (Win32).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "scsi/aspi.h"
#include "scsi/manager_choice.h"

namespace fw {

// [SCSI] Manager as the settings file holds it now.
ScsiManager ScsiManagerFromSettingsFile();

// The machine's manager; the setting is read afresh on every Load. `note` is
// told what the user may want to know about the choice and the ports.
std::unique_ptr<AspiLoader> MakeWindowsAspiLoader(std::function<void(const std::string&)> note = {});

}  // namespace fw
