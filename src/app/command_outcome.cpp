// How the commands of the main dialog end (all platforms).
#include "app/command_outcome.h"

#include "core/string_table.h"
#include "res/resource.h"

namespace fw {
namespace {

// Turns a finished command's return value and the image's state into the CommandEnd that
// EndCommand shows. Open File needs two calls: KeepForCancel before the name control is cleared,
// then FinishOpenFile after the load. The Finish functions take their control changes from
// EndCommandChange, which may also switch app.options from serial back to SCSI.
constexpr size_t kSavedNameLength = 31;

}  // namespace

OpenFileStart KeepForCancel(LoadState loaded, const std::string& shownName) {
    return {loaded, shownName.substr(0, kSavedNameLength)};
}

CommandEnd FinishOpenFile(const OpenFileStart& start, int returned, AppState& app) {
    FirmwareImage& image = app.image;
    CommandEnd end{kStrOpenFile, kStrFailed, false, {}};
    bool imageStands = false;
    if (returned == 1 && image.loaded == LoadState::Loaded) {
        end.result = kStrCompleted;
        imageStands = true;
    } else if (image.loaded == LoadState::Cancelled) {
        end.result = kStrCanceled;
        if (start.previousLoaded == LoadState::Loaded) {
            image.loaded = LoadState::Loaded;
            imageStands = true;
        }
    }
    end.change = EndCommandChange(imageStands, image.kind, app.options);
    // Must follow the EndCommandChange assignment, which replaces the whole change and would drop
    // the name.
    if (end.result == kStrCanceled && imageStands)
        end.change.texts.push_back({IDC_FILE_NAME, start.savedFileName});
    return end;
}

CommandEnd FinishWriteFile(int returned, WriteResult writeResult, AppState& app) {
    // A cancelled save also returns 1, so success needs `writeResult` as well.
    const int result = returned == 1 && writeResult == WriteResult::Written ? kStrCompleted
                       : writeResult == WriteResult::Cancelled                ? kStrCanceled
                                                         : kStrFailed;
    // Passing true brings Transfer File back even after a failed or cancelled write.
    return {kStrWriteFile, result, false, EndCommandChange(true, app.image.kind, app.options)};
}

CommandEnd FinishTransferFile(bool serial, int returned, AppState& app) {
    const bool done = returned == 1;
    return {kStrTransFile, done ? kStrCompleted : kStrFailed, !serial && !done,
            EndCommandChange(true, app.image.kind, app.options)};
}

}  // namespace fw
