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

// What the command line says of its own on standard error (Complain, Fail,
// Note) and the failure it keeps for --json's error object: one per run, and
// one for each device of a several-device send.
struct Voice {
    ConsoleHost& host;
    std::ostream& err;
    // -q: informational lines (Note) are left out.
    bool quiet = false;
    Failure failure = {};
    // Whether the run has said that its locks are seen in this session only (Windows).
    bool toldSessionLocks = false;
    // Set when the simulated scanner's record could not be written: the command fails.
    bool recordFailed = false;
};

// One command's options, streams, settings and platform: what a command's
// entry point (RunInfo, RunSend, ...) receives. What it calls receives only
// the pieces it uses.
struct CliContext {
    const CliArgs& args;
    std::ostream& out;
    MemorySettings& settings;
    const CliPlatform& platform;
    // Where this command (or this device's send) stands, for the line a stop prints.
    StopStage& stage;
    Voice& voice;
};

// Says once per run that the system refused a global lock (`lock` fell back to
// one this session's programs see).
void TellSessionLock(Voice& voice, const DeviceLock& lock);

// A message of the command line's own (not one of the loader's): "fwload-cli: text".
void Complain(Voice& voice, const std::string& text);

// Says why the command ends with `code` (as Complain) and keeps it as the
// failure's explanation, unless one was already given for that code (the
// first says most); returns `code`.
int Fail(Voice& voice, int code, const std::string& text);

// Keeps the plain cause of the failure being told (and the file at fault) for
// --json's error object; shows nothing.
void NameCause(Voice& voice, const std::string& reason, const std::string& file = {},
               uint64_t line = 0);

// An informational line on standard error, left out with -q.
void Note(Voice& voice, const std::string& text);

// Loads `path` as Open File does; false after the reason has been told (with
// the system's own reason when the file cannot be opened). With `keptText` the
// file is read whole and its bytes are left there.
bool LoadImageFile(Voice& voice, Settings& settings, const std::string& path, FirmwareImage& image,
                   std::vector<uint8_t>* keptText = nullptr);

// The same, the file decoded as it is read with `seen` shown every byte of it:
// nothing of the file is kept.
bool StreamImageFile(Voice& voice, Settings& settings, const std::string& path,
                     FirmwareImage& image, const SeeBytes& seen);

// The same for a text already read (and given CR LF line ends), named `path`.
bool LoadImageText(Voice& voice, Settings& settings, const std::string& path,
                   const std::vector<uint8_t>& text, FirmwareImage& image);

int RunInfo(CliContext& context);
int RunConvert(CliContext& context);
int RunVerify(CliContext& context);
int RunSend(CliContext& context);
int RunAbout(CliContext& context);
int RunList(CliContext& context);
int RunHistory(CliContext& context);

// The history file a send appends its line to: --history, else the
// platform's; empty with --no-history or when there is none.
std::string SendHistoryFile(const CliArgs& args, const CliPlatform& platform);

// False, after saying why, when the history file `path` (empty: none) exists
// and is not a regular file: a FIFO, a device, a folder.
bool HistoryFileUsable(Voice& voice, const std::string& path);

}  // namespace fw
