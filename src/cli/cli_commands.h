// The command line's commands, each run from one context (all platforms).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_main.h"
#include "cli/console_host.h"
#include "cli/memory_settings.h"
#include "core/device_lock.h"
#include "core/firmware_image.h"
#include "core/stop_stage.h"
#include "image/load_firmware.h"

namespace fw {

// The failure a command ends with, as --json's error object tells it: the
// exit code it ends with, the command line's own explanation, and the plain
// cause and the file (and line) at fault where they are known.
struct Failure {
    int code = 0;
    std::string error = {};
    std::string reason = {};
    std::string file = {};
    uint64_t line = 0;
};

struct CliContext {
    const CliArgs& args;
    std::ostream& out;
    std::ostream& err;
    ConsoleHost& host;
    MemorySettings& settings;
    const CliPlatform& platform;
    // Where this command (or this device's send) stands, for the line a stop prints.
    StopStage& stage;
    // Set when the simulated scanner's record could not be written: the command fails.
    bool recordFailed = false;
    Failure failure = {};
    // Whether the run has said that its locks are seen in this session only (Windows).
    bool toldSessionLocks = false;
};

// Says once per run that the system refused a global lock (`lock` fell back to
// one this session's programs see).
void TellSessionLock(CliContext& context, const DeviceLock& lock);

// A message of the command line's own (not one of the loader's): "fwload-cli: text".
void Complain(CliContext& context, const std::string& text);

// Says why the command ends with `code` (as Complain) and keeps it as the
// failure's explanation, unless one was already given for that code (the
// first says most); returns `code`.
int Fail(CliContext& context, int code, const std::string& text);

// Keeps the plain cause of the failure being told (and the file at fault) for
// --json's error object; shows nothing.
void NameCause(CliContext& context, const std::string& reason, const std::string& file = {}, uint64_t line = 0);

// An informational line on standard error, left out with -q.
void Note(CliContext& context, const std::string& text);

// Loads `path` as Open File does; false after the reason has been told (with
// the system's own reason when the file cannot be opened). With `keptText` the
// file is read whole and its bytes are left there.
bool LoadImageFile(CliContext& context, const std::string& path, FirmwareImage& image,
                   std::vector<uint8_t>* keptText = nullptr);

// The same, the file decoded as it is read with `seen` shown every byte of it:
// nothing of the file is kept.
bool StreamImageFile(CliContext& context, const std::string& path, FirmwareImage& image,
                     const SeeBytes& seen);

// The same for a text already read (and given CR LF line ends), named `path`.
bool LoadImageText(CliContext& context, const std::string& path, const std::vector<uint8_t>& text,
                   FirmwareImage& image);

int RunInfo(CliContext& context);
int RunConvert(CliContext& context);
int RunVerify(CliContext& context);
int RunSend(CliContext& context);
int RunAbout(CliContext& context);
int RunList(CliContext& context);
int RunHistory(CliContext& context);

// False, after saying why, when the history file of this run (unless
// --no-history) exists and is not a regular file: a FIFO, a device, a folder.
bool HistoryFileUsable(CliContext& context);

}  // namespace fw
