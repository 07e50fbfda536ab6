// Where the history is kept by default (Linux: the XDG state folder).
#include <string>

#include "cli/history.h"

namespace fw {

std::string DefaultHistoryPath(const std::function<const char*(const char*)>& env) {
    const char* state = env("XDG_STATE_HOME");
    // XDG_STATE_HOME must be absolute; a relative value is ignored.
    if (state && state[0] == '/') return std::string(state) + "/fwload/history.jsonl";
    const char* home = env("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.local/state/fwload/history.jsonl";
    return {};
}

}  // namespace fw
