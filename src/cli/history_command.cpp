// history: the downloads kept so far, read as a stream (all platforms).
#include "cli/cli_commands.h"
#include "cli/history.h"
#include "cli/history_names.h"
#include "cli/image_report.h"
#include "core/interrupt.h"

namespace fw {
// Picks the path of the history file, checks that it can serve as one, and prints the history kept
// there. A file named in the arguments wins over the platform's default, and an empty path stands
// for no history: the check accepts it, while the printing command fails on it. Printing collects
// nothing here, since each entry is filtered, renamed and written as the stream hands it over.
std::string SendHistoryFile(const CliArgs& args, const CliPlatform& platform) {
    return args.noHistory ? std::string() : args.historyFile.value_or(platform.historyPath);
}

// A file that does not exist yet passes too, because HistoryFileRefusal returns an empty reason
// for it.
bool HistoryFileUsable(Voice& voice, const std::string& path) {
    const std::string why = path.empty() ? std::string() : HistoryFileRefusal(path);
    if (why.empty()) return true;
    Fail(voice, kExitFileRefused,
         path + ": " + why + "; the history is kept in a regular file (or give --no-history)");
    return false;
}

int RunHistory(CliContext& context) {
    const std::string path = context.args.historyFile.value_or(context.platform.historyPath);
    if (path.empty()) {
        return Fail(context.voice, kExitFailed,
                    "no history file: the environment names no folder for it; give --history FILE");
    }
    context.stage.Set("while reading " + path);
    const HistoryReading reading = StreamHistory(
        path,
        [&](const nlohmann::ordered_json& line) {
            // The filter looks at the line as stored. A completion line left unjoined carries no
            // device object, so it is printed only when no device is asked for.
            if (context.args.device && !HistoryMatchesDevice(line, *context.args.device)) return;
            const nlohmann::ordered_json entry = HistoryEntryInCurrentNames(line);
            // One entry a line, as the history file keeps them.
            context.out << (context.args.json ? JsonLine(entry) : HistoryLine(entry)) << '\n';
        },
        [] { return InterruptRequested(); });
    if (reading.stopped) {
        // Told only when the stop came before the stage above was set.
        context.stage.Note("before reading " + path);
        return kExitFailed;
    }
    if (!reading.error.empty()) {
        return Fail(context.voice, kExitFileRefused, reading.error);
    }
    // Skipped lines are only noted and leave the exit code at success.
    if (reading.skipped != 0)
        Note(context.voice, path + ": " + std::to_string(reading.skipped) +
                                " line(s) that are not history entries skipped");
    return kExitOk;
}

}  // namespace fw
