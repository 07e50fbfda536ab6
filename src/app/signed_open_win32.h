// With [Security] RequireSignature=ON in ZTFWLD.INI: Open File refuses a file
// that no trusted signer signed, and the About box names the signer (Win32).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/host.h"
#include "core/settings.h"

namespace fw {

// Whether the settings file asks for signed firmware.
bool SignatureRequiredBySettings(Settings& settings);

// After a load that succeeded: checks the file's signature against the trust
// folders. A refused file is told in a box naming the reason and released;
// returns the load's new result (0 refused, 1 loaded) and sets app.imageSigner.
int CheckLoadedFileSignature(AppState& app, Host& host, const std::string& path, const std::vector<uint8_t>& text);

// Shows the signer line below the About box's fields, growing the box to hold
// it; nothing when the setting is off.
void ShowSignerInAboutBox(HWND dialog, const AppState& app, Settings& settings);

}  // namespace fw
