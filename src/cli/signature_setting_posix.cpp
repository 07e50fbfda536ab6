// [Security] RequireSignature from the command line's settings file (Linux).
#include <cstdlib>

#include "cli/signature_gate.h"
#include "image/file_io.h"

namespace fw {

// Looks for the settings file under XDG_CONFIG_HOME if that is an absolute path, otherwise under
// HOME, and passes its text to IniValue. With no usable path, or a file that cannot be read, the
// setting counts as off.
bool RequireSignatureSetting() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string path;
    if (config && config[0] == '/')
        path = std::string(config) + "/fwload/fwload.ini";
    else if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        path = std::string(home) + "/.config/fwload/fwload.ini";
    std::vector<uint8_t> bytes;
    std::string error;
    if (path.empty() || !ReadRegularFile(path, 1 << 16, bytes, error)) return false;
    return SettingIsOn(IniValue(std::string(bytes.begin(), bytes.end()), kSecuritySection, kRequireSignatureKey));
}

}  // namespace fw
