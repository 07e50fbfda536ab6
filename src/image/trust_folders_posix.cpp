// Where the trusted signers' certificates are kept, and a folder's files (Linux).
#include <dirent.h>

#include <algorithm>

#include <cstdlib>

#include "image/signature.h"

namespace fw {

std::vector<std::string> DefaultTrustFolders() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME must be absolute; a relative value is ignored.
    if (config && config[0] == '/') return {std::string(config) + "/fwload/trusted"};
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return {std::string(home) + "/.config/fwload/trusted"};
    return {};
}

std::vector<std::string> FilesInFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace fw
