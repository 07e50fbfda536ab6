// Where the history is kept by default (Windows: the local application data folder).
#include <string>

#include "cli/history.h"

namespace fw {

std::string DefaultHistoryPath(const std::function<const char*(const char*)>& env) {
    const char* local = env("LOCALAPPDATA");
    if (local && local[0] != '\0') return std::string(local) + "\\fwload\\history.jsonl";
    return {};
}

}  // namespace fw
