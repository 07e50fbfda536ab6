// The simulated scanner as an ASPI for Win32 manager, WNASPI32.DLL (Windows only).
//
// Configuration: the file named by FWSIM_CONFIG (none: the built-in default
// scanner). Record: into the folder named by FWSIM_RECORD, if set.
#include <windows.h>

#include <cstdio>
#include <string>

#include "sim/aspi_manager.h"
#include "sim/record_folder.h"
#include "sim/scsi_scanner.h"
#include "sim/sim_config.h"
#include "sim/sim_record.h"

namespace fw {
namespace {

std::string Environment(const char* name) {
    char value[MAX_PATH * 2];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// Whatever of the record cannot be written is said at once, on standard error
// and to a debugger.
void Complain(const std::string& text) {
    const std::string line = "WNASPI32 simulator: " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    OutputDebugStringA(line.c_str());
}

// A broken configuration or record shows as a manager that did not initialise.
SimConfig Failing(SimConfig config, bool failed) {
    if (failed) config.supportStatus = SS_FAILED_INIT;
    return config;
}

struct Instance {
    SimConfig config;
    SimRecord record;
    std::string recordError;
    bool recordOk;
    ScsiScanner scanner;
    SimAspiManager manager{scanner};

    Instance(SimConfig c, bool configOk, const std::string& folder)
        : config(std::move(c)),
          recordOk(folder.empty() || AttachRecordFolder(record, folder, recordError, Complain)),
          scanner(Failing(config, !configOk || !recordOk), record) {}
};

Instance* MakeInstance() {
    // The worker thread runs code of this library until the process ends, so
    // the library stays loaded once used; the scanner's state (script counts)
    // carries over when the program releases and loads the manager again, as a
    // real scanner's would.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&MakeInstance), &self);

    std::string configPath = Environment("FWSIM_CONFIG");
    std::string error;
    std::optional<SimConfig> config = configPath.empty() ? SimConfig{} : LoadSimConfigFile(configPath, error);
    const bool configOk = config.has_value();
    SimConfig chosen;
    if (configOk) chosen = std::move(*config);
    const std::string folder = Environment("FWSIM_RECORD");
    auto* instance = new Instance(std::move(chosen), configOk, folder);  // never deleted: see above
    if (!instance->recordOk) Complain("the record cannot be written: " + instance->recordError);
    instance->record.Note("WNASPI32 simulator started, config=" + (configPath.empty() ? "(default)" : configPath));
    if (!configOk) {
        instance->record.Note("config error: " + error);
        Complain(error);
    }
    return instance;
}

Instance& TheInstance() {
    static Instance* instance = MakeInstance();
    return *instance;
}

}  // namespace
}  // namespace fw

extern "C" __declspec(dllexport) DWORD __cdecl GetASPI32SupportInfo(void) {
    return fw::TheInstance().manager.GetSupportInfo();
}

extern "C" __declspec(dllexport) DWORD __cdecl SendASPI32Command(void* srb) {
    return fw::TheInstance().manager.SendCommand(srb);
}
