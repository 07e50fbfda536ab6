// history: the downloads kept so far (all platforms).
#include "cli/cli_commands.h"
#include "cli/history.h"
#include "cli/image_report.h"

namespace fw {

int RunHistory(CliContext& context) {
    const std::string path = context.args.historyFile.value_or(context.platform.historyPath);
    if (path.empty()) {
        Complain(context, "no history file: the environment names no folder for it; give --history FILE");
        return kExitFailed;
    }
    std::vector<nlohmann::json> entries;
    size_t skipped = 0;
    std::string error;
    if (!ReadHistory(path, entries, skipped, error)) {
        Complain(context, error);
        return kExitFailed;
    }
    if (skipped != 0) Note(context, path + ": " + std::to_string(skipped) + " line(s) that are not history entries skipped");
    nlohmann::json shown = nlohmann::json::array();
    for (const auto& entry : entries) {
        if (context.args.device && !HistoryMatchesDevice(entry, *context.args.device)) continue;
        if (context.args.json)
            shown.push_back(entry);
        else
            context.out << HistoryLine(entry) << '\n';
    }
    if (context.args.json) context.out << JsonLine(shown) << '\n';
    return kExitOk;
}

}  // namespace fw
