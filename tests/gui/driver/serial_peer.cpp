// The simulated scanner on a COM port: the native serial peer started from inside Wine (Windows, tests).
#include "driver/serial_peer.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "driver/dialog.h"
#include "driver/driver_error.h"
#include "driver/program.h"

namespace fw::gui {

// Runs a native host program as the device behind a Wine COM port. The constructor finds the
// program, writes its configuration and starts it through the host's shell, then waits until the
// record says it is serving. From then on the two sides talk through files in the shared folder,
// which must outlive the SerialPeer because it keeps a reference.
std::string SerialPeerPath() {
    if (const char* path = std::getenv("FWSIM_SERIAL"); path && *path) return path;
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string unix = self;
    if (unix.rfind("Z:", 0) == 0 || unix.rfind("z:", 0) == 0) unix = unix.substr(2);
    for (char& c : unix)
        if (c == '\\') c = '/';
    // <root>/build/<name>/tests/gui/gui_tests.exe
    std::vector<std::string> candidates;
    const size_t build = unix.rfind("/build/");
    if (build != std::string::npos) {
        const std::string root = unix.substr(0, build);
        // 7 is the length of "/build/". For /r/build/x-win64/tests/gui/gui_tests.exe the name is
        // x-win64, and /r/build/x-native/fwsim-serial is tried before
        // /r/build/native/fwsim-serial.
        const size_t nameEnd = unix.find('/', build + 7);
        std::string name = unix.substr(build + 7, nameEnd - build - 7);
        if (size_t win = name.find("win64"); win != std::string::npos) {
            name.replace(win, 5, "native");
            candidates.push_back(root + "/build/" + name + "/fwsim-serial");
        }
        candidates.push_back(root + "/build/native/fwsim-serial");
    }
    // HostPath serves the check from inside Wine; the result stays a host path because the host's
    // shell will run it.
    for (const std::string& candidate : candidates)
        if (Exists(HostPath(candidate))) return candidate;
    return {};
}

// The prefix variable is left for the host's shell to expand, so the result is no path that this
// process could open itself.
std::string PortLink(const std::string& port) {
    std::string name = port;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "${WINEPREFIX:-$HOME/.wine}/dosdevices/" + name;
}

SerialPeer::SerialPeer(const HostFolder& folder, const std::string& config, int lifetimeSeconds,
                       const std::string& port)
    : folder_(folder) {
    const std::string peer = SerialPeerPath();
    if (peer.empty())
        throw DriverError("fwsim-serial not found: build the native tree or set FWSIM_SERIAL");
    // The command below names this file, so it comes first. Its loop sleeps 0.1 s a round, hence
    // the factor 10: 120 seconds are 1200 rounds.
    WriteText(folder.File("serial.conf"), config);
    // The peer ends when the test leaves the stop file, or when its time is up.
    StartHostCommand(peer + " --config " + folder.unix + "/serial.conf --link " + PortLink(port) +
                     " --record " + folder.unix +
                     "/serial >/dev/null 2>&1 & p=$!; i=0; while [ ! -e " + folder.unix +
                     "/stop ] && [ $i -lt " + std::to_string(lifetimeSeconds * 10) +
                     " ] && kill -0 $p 2>/dev/null; do sleep 0.1; i=$((i+1)); done; "
                     "kill $p 2>/dev/null");
    WaitUntil([&] { return Record().find("serial peer serving") != std::string::npos; },
              "the serial peer to serve", 0);
}

void SerialPeer::Stop() const {
    // The shell loop tests just for the file's existence, so its content can be empty.
    WriteText(folder_.File("stop"), "");
    WaitUntil([&] { return Record().find("serial peer ended") != std::string::npos; },
              "the serial peer to end", 0);
}

SerialPeer::~SerialPeer() {
    try {
        // After an explicit Stop this finds the end line already in the record. A DriverError is
        // swallowed because a destructor must not throw.
        Stop();
    } catch (const DriverError&) {
    }
}

std::string SerialPeer::Record() const { return ReadText(folder_.File("serial\\record.txt")); }

std::string SerialPeer::Stored(int unit) const {
    return ReadText(folder_.File("serial\\serial_firmware_unit" + std::to_string(unit) + ".bin"));
}

}  // namespace fw::gui
