// One device's send, as the command runs it for one scanner and as each worker of a many-device run calls it (all platforms).
#pragma once

#include <functional>
#include <istream>
#include <mutex>
#include <string>

#include "cli/cli_commands.h"
#include "cli/file_checks.h"
#include "cli/send_report.h"
#include "cli/simulation.h"

namespace fw {

// Whether a send is the command's one device or one of several sent at once.
enum class RunKind { Single, OneOfMany };

// How far one device's send has come. What a stop's line and the history say
// is decided from it, never guessed afterwards.
enum class RunPhase {
    ReadingFile,    // nothing was written
    Reaching,       // finding the scanner, its readiness and versions; nothing was written
    Asking,         // summarised, at the question; nothing was written
    Sending,        // the firmware going out; the scanner did not store it
    Committing,     // the final request (SCSI) or the end frame (serial) under way
    Stored,         // the scanner took the whole firmware and stores it
    CheckingAfter,  // waiting for it and reading its versions after the download
};

// Whether the scanner has the firmware by `phase`.
inline bool FirmwareStored(RunPhase phase) { return phase >= RunPhase::Stored; }

// The history lines of one command, appended one whole line at a time: the
// workers of a several-device run share the command's writer.
class HistoryWriter {
public:
    // False with `error` when the line cannot be appended.
    bool Append(const std::string& path, const nlohmann::ordered_json& entry, std::string& error);

private:
    std::mutex mutex_;
};

// A firmware file read, decoded and examined once, for every device it goes to.
struct PreparedFile {
    FirmwareImage image;
    FileFacts facts;     // its very bytes and what verify warns of
    std::string sha256;  // of those bytes
};

// Asks `question` on standard error and reads a line of `in` (null: nowhere
// to ask): true for an answer starting with y or Y (the end of input is a no).
bool AskYes(Voice& voice, std::istream* in, const std::string& question);

// Reads `path` into `file` as Open File does and examines it as verify does;
// false after the reason has been told through `voice`.
bool PrepareFile(Voice& voice, Settings& settings, const std::string& path, PreparedFile& file);

// What a send brings from the command that runs it.
struct SendHooks {
    RunKind kind = RunKind::Single;
    // The run's one simulated scanner, shared by its workers (null: the
    // device's own, opened from --simulate, or the machine's).
    Simulation* simulation = nullptr;
    // OneOfMany: the one question for every device, asked once every device
    // has been looked at: given this device's look, true to write.
    std::function<bool(const SendReport& report, const FirmwareImage& image)> ask;
    // The command's history writer (null: the send's own).
    HistoryWriter* history = nullptr;
    // The file, read once for every device it goes to (null: the send reads it).
    const PreparedFile* file = nullptr;
};

// Sends context.args.files[0] to the device that context.args names (its
// first --device or --serial), from reading the file to the history line.
// Everything goes out through `context` (its streams, voice and stage);
// `report` says what became of it. Returns the device's exit code.
int SendToDevice(CliContext& context, SendReport& report, const SendHooks& hooks = {});

// send with several devices (--device or --serial repeated, --all, --plan):
// one worker per device (send_many.cpp).
bool ManyDevices(const CliArgs& args);
int RunSendMany(CliContext& context);

}  // namespace fw
