// The simulated scanner as an ASPI for Win32 manager, WNASPI32.DLL (Windows only).
//
// Configuration: the file named by FWSIM_CONFIG (none: the built-in default
// scanner). Record: into the folder named by FWSIM_RECORD, if set.
#include <windows.h>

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

struct Instance {
    SimConfig config;
    SimRecord record;
    ScsiScanner scanner{config, record};
    SimAspiManager manager{scanner};

    explicit Instance(SimConfig c) : config(std::move(c)) {}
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
    bool failed = !config;
    if (failed) {
        // A broken configuration shows as a manager that did not initialise.
        config = SimConfig{};
        config->supportStatus = SS_FAILED_INIT;
    }
    auto* instance = new Instance(*config);  // never deleted: see above
    std::string folder = Environment("FWSIM_RECORD");
    if (!folder.empty()) AttachRecordFolder(instance->record, folder);
    instance->record.Note("WNASPI32 simulator started, config=" + (configPath.empty() ? "(default)" : configPath));
    if (failed) {
        instance->record.Note("config error: " + error);
        OutputDebugStringA(("WNASPI32 simulator: " + error + "\n").c_str());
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
