// The commands of the main dialog that run an operation (Win32).
#pragma once

namespace fw {

// Each runs one command frame: commands disabled, "Processing...", the
// operation, its outcome in the status lines, the controls enabled again.
void OpenFileCommand();
void WriteFileCommand();
void TransferFileCommand();

// Unloads the ASPI manager, if loaded (Cancel does this before it ends).
void ReleaseAspiLibrary();

}  // namespace fw
