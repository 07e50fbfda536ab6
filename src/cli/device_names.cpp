// Whether two names given for devices name one device (all platforms).
#include "cli/device_names.h"

#include <filesystem>
#include <system_error>

#include "cli/cli_args.h"

namespace fw {

std::string DeviceKey(const std::string& name) {
    uint8_t adapter = 0, target = 0;
    if (ParseAdapterTarget(name, adapter, target)) return std::to_string(adapter) + ":" + std::to_string(target);
    std::error_code ignored;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(name, ignored);
    return resolved.empty() ? name : resolved.string();
}

}  // namespace fw
