// A plan file: one line per device of a many-device send (all platforms).
#include "cli/plan_file.h"

#include "cli/command_table.h"
#include "cli/exit_codes.h"
#include "image/file_io.h"
#include "cli/device_names.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace fw {
namespace {

constexpr size_t kMaxPlanLines = 10000;
// Room for every line at a few hundred bytes each.
constexpr uint64_t kMaxPlanBytes = 4 * 1024 * 1024;

// The entry of the option `word` names when a plan line may carry it (the
// command table says which may); null otherwise.
const OptionEntry* LineOption(const std::string& word) {
    const OptionEntry* option = FindOption(CliCommand::Send, word.substr(0, word.find('=')));
    return option && option->onPlanLine ? option : nullptr;
}

// "--imprinter, --force, ... and --wait-ready": the options a plan line may carry.
std::string LineOptionNames() {
    std::vector<std::string> names;
    for (const OptionEntry& option : OptionTable())
        if (option.onPlanLine) names.push_back(option.forms[0]);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The line's send as the command line would give it, checked by the same parser.
int ParseLine(const std::vector<std::string>& words, const std::filesystem::path& folder, const CliArgs& run,
              PlanEntry& entry, std::string& error) {
    if (words[0] != "scsi" && words[0] != "serial") {
        error = "a line starts with scsi or serial, not '" + words[0] + "'";
        return kExitUsage;
    }
    if (words.size() < 3) {
        error = words[0] == "scsi" ? "give the device and the file: scsi DEVICE FILE [OPTIONS]"
                                   : "give the port and the file: serial PORT FILE [OPTIONS]";
        return kExitUsage;
    }
    std::filesystem::path file = words[2];
    if (file.is_relative()) file = folder / file;
    std::vector<std::string> send = {"send", file.string()};
    if (words[0] == "scsi") send.insert(send.end(), {"--scsi", "--device", words[1]});
    else send.insert(send.end(), {"--serial", words[1]});
    for (size_t i = 3; i < words.size(); ++i) {
        const OptionEntry* option = LineOption(words[i]);
        if (!option) {
            error = "'" + words[i] + "' is not an option of a plan line (those are " + LineOptionNames() + ")";
            return kExitUsage;
        }
        send.push_back(words[i]);
        const bool takesValue = option->value && words[i].find('=') == std::string::npos;
        if (takesValue && i + 1 < words.size()) send.push_back(words[++i]);
    }
    if (run.dryRun) send.push_back("--dry-run");
    std::optional<CliArgs> line = ParseCliArgs(send, error);
    if (!line) {
        // The line is no command of its own: its place names it.
        if (error.rfind("send: ", 0) == 0) error.erase(0, 6);
        return kExitUsage;
    }
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(file, ignored)) {
        // As for a single send: the file is what is wrong, not the usage.
        error = file.string() + ": no such file";
        return kExitFileRefused;
    }
    CliArgs& args = entry.args;
    args = run;
    args.plan.reset();
    args.files = line->files;
    args.scsi = line->scsi;
    args.serialPort = line->serialPort;
    args.serialPorts = line->serialPorts;
    args.device = line->device;
    args.devices = line->devices;
    args.postImprinter = line->postImprinter;
    args.force = run.force || line->force;
    args.reinstall = run.reinstall || line->reinstall;
    args.verify = run.verify || line->verify;
    if (line->timeoutMs) args.timeoutMs = line->timeoutMs;
    if (line->commitTimeoutMs) args.commitTimeoutMs = line->commitTimeoutMs;
    if (line->waitReadyMs) args.waitReadyMs = line->waitReadyMs;
    entry.device = words[1];
    return kExitOk;
}

}  // namespace

bool PlanWords(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            if (line[i] == '"') {
                const size_t close = line.find('"', i + 1);
                if (close == std::string::npos) return false;
                word += line.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                word.push_back(line[i++]);
            }
        }
        words.push_back(word);
    }
    return true;
}

int ReadPlanFile(const std::string& path, const CliArgs& run, std::vector<PlanEntry>& entries, std::string& error) {
    entries.clear();
    // A regular file of bounded size, opened without waiting: a FIFO or a
    // device is refused at once, never read without end.
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadRegularFile(path, kMaxPlanBytes, bytes, why)) {
        error = path + ": the plan file cannot be read: " + why;
        return kExitFileRefused;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::string line;
    std::vector<std::string> words;
    for (size_t number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number);
        if (number > kMaxPlanLines) {
            error = where + ": a plan holds at most " + std::to_string(kMaxPlanLines) + " lines";
            return kExitUsage;
        }
        if (!PlanWords(line, words)) {
            error = where + ": a quote is not closed";
            return kExitUsage;
        }
        if (words.empty()) continue;
        PlanEntry entry;
        entry.where = where;
        if (const int code = ParseLine(words, folder, run, entry, why); code != kExitOk) {
            error = where + ": " + why;
            return code;
        }
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const PlanEntry& e) {
            return DeviceKey(e.device) == DeviceKey(entry.device) && e.args.scsi == entry.args.scsi;
        });
        if (same != entries.end()) {
            error = where + ": " + entry.device + " is named a second time (first at " + same->where + ")";
            return kExitUsage;
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) {
        error = path + ": the plan names no device";
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace fw
