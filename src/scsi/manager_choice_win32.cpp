// The ASPI manager of a Windows machine: library first, built-in manager next (Win32).
#include "scsi/manager_choice_win32.h"

#include <windows.h>

#include "core/settings.h"
#include "scsi/aspi_loader_win32.h"
#include "scsi/passthrough_aspi_win32.h"

namespace fw {

ScsiManager ScsiManagerFromSettingsFile() {
    char value[32] = {};
    GetPrivateProfileStringA(kScsiManagerSection, kScsiManagerKey, "Auto", value, sizeof value,
                             kSettingsFileName);
    return ParseScsiManager(value);
}

std::unique_ptr<AspiLoader> MakeWindowsAspiLoader(std::function<void(const std::string&)> note) {
    return std::make_unique<ChoosingAspiLoader>(
        ScsiManagerFromSettingsFile, std::make_unique<Wnaspi32Loader>(),
        std::make_unique<PassThroughAspiLoader>(RealPassThroughCalls(), note), note);
}

}  // namespace fw
