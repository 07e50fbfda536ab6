// What the dialog program's shell offers the Windows parts of every subsystem (Win32).
#pragma once

#include <windows.h>

#include "core/app_state.h"
#include "core/host.h"
#include "core/settings.h"

namespace fw {

// The module instance; every string-table and dialog resource is loaded through it.
HINSTANCE AppInstance();

// The main dialog: owner of every message box and of the controls the parts
// update. Null before the dialog exists.
HWND MainWindow();

// The records that live for the whole run (image, transfer options, countdown).
AppState& App();

// The host seam painted on the main dialog: warning boxes, progress bar 1006,
// message pump, wait cursor.
Host& DialogHost();

// The settings file through the private-profile functions.
Settings& ProfileSettings();

}  // namespace fw
