// How the Open File, Write File and Transfer File commands end, decided
// without a window: the status lines, what Open File puts back after a
// cancel, and which controls come back (all platforms).
#pragma once

#include <string>

#include "app/dialog_logic.h"
#include "app/write_result.h"
#include "core/app_state.h"

namespace fw {

// What Open File keeps at its start, so that a cancelled Open dialog can put
// the earlier image and its name back.
struct OpenFileStart {
    LoadState previousLoaded = LoadState::Failed;
    std::string savedFileName;  // at most 31 characters of the shown name
};

// Takes what Open File keeps from the image's `loaded` and the file name
// control's text; the name is cut to the 31 characters its buffer holds.
OpenFileStart KeepForCancel(LoadState loaded, const std::string& shownName);

// The end of one command: the two status lines, whether the ASPI manager is
// released, and the controls (and, after a cancel, the file name) to set.
struct CommandEnd {
    int operation = 0;  // kStrOpenFile, kStrWriteFile or kStrTransFile
    int result = 0;     // kStrCompleted, kStrFailed or kStrCanceled
    bool releaseAspi = false;
    DialogChange change;
};

// Open File after OpenFirmwareFile returned `returned`. A cancel after a good
// load sets `loaded` back to 1: the earlier image still stands.
CommandEnd FinishOpenFile(const OpenFileStart& start, int returned, AppState& app);

// Write File after WriteSumFile returned `returned` with `writeResult`.
CommandEnd FinishWriteFile(int returned, WriteResult writeResult, AppState& app);

// Transfer File after the download of the chosen link returned `returned`
// (1 is success, anything else failure). A failed SCSI download releases the
// ASPI manager so that the next SCSI use loads it afresh.
CommandEnd FinishTransferFile(bool serial, int returned, AppState& app);

}  // namespace fw
