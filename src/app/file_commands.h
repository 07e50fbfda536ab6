// The Open File and Write File commands of the dialog program, with their
// file dialogs (implemented for Windows in open_file_win32.cpp and write_file_win32.cpp).
#pragma once

#include "app/write_result.h"

namespace fw {

// Shows the Open dialog and loads the chosen file into App().image. Returns 1
// when an image was loaded (loaded = 1), else 0 with loaded = 2 after a cancel
// and 0 after a failure, whose reason has been shown. Writes the chosen file's
// name into control 1008 once the file is open.
int OpenFirmwareFile();

// Shows the Save dialog and writes the loaded image as a .sum file. Returns 1
// when the file was written (*writeResult Written) or the user cancelled
// (Cancelled); 0 on failure (Failed), whose reason has been shown.
int WriteSumFile(WriteResult* writeResult);

}  // namespace fw
