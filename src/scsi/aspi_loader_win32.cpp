// The ASPI manager of a Windows machine: WNASPI32.DLL loaded at run time (Win32).
#include "scsi/aspi_loader_win32.h"

#include <windows.h>

namespace fw {
namespace {

// The manager's exports use the C calling convention on 32-bit Windows.
using GetSupportInfoFn = DWORD(__cdecl*)();
using SendCommandFn = DWORD(__cdecl*)(void*);

// GetProcAddress hands back a generic function pointer; going through void*
// keeps the cast to the real type explicit.
template <typename Fn>
Fn FindEntryPoint(HMODULE module, const char* name) {
    FARPROC proc = GetProcAddress(module, name);
    if (proc == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

}  // namespace

Wnaspi32Loader::~Wnaspi32Loader() { Unload(); }

AspiLoader::LoadResult Wnaspi32Loader::Load(AspiEntryPoints& entry) {
    entry = AspiEntryPoints{};
    if (module_ == nullptr) module_ = LoadLibraryA("WNASPI32.DLL");
    if (module_ == nullptr) return LoadResult::NoLibrary;
    HMODULE module = static_cast<HMODULE>(module_);

    GetSupportInfoFn getSupportInfo =
        FindEntryPoint<GetSupportInfoFn>(module, "GetASPI32SupportInfo");
    if (getSupportInfo == nullptr) return LoadResult::NoSupportInfo;
    SendCommandFn sendCommand = FindEntryPoint<SendCommandFn>(module, "SendASPI32Command");
    if (sendCommand == nullptr) return LoadResult::NoSendCommand;

    entry.getSupportInfo = [getSupportInfo] { return static_cast<uint32_t>(getSupportInfo()); };
    entry.sendCommand = [sendCommand](void* srb) { return static_cast<uint32_t>(sendCommand(srb)); };
    return LoadResult::Loaded;
}

void Wnaspi32Loader::Unload() {
    if (kept_) return;
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
    module_ = nullptr;
}

}  // namespace fw
