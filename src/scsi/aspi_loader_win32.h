// The ASPI manager of a Windows machine: WNASPI32.DLL loaded at run time (Win32).
#pragma once

#include "scsi/aspi.h"

namespace fw {

// Loads "WNASPI32.DLL" by name through the ordinary library search (the
// program has taken the current folder out of it at start-up).
class Wnaspi32Loader : public AspiLoader {
public:
    Wnaspi32Loader() = default;
    ~Wnaspi32Loader() override;
    Wnaspi32Loader(const Wnaspi32Loader&) = delete;
    Wnaspi32Loader& operator=(const Wnaspi32Loader&) = delete;

    LoadResult Load(AspiEntryPoints& entry) override;
    void Unload() override;
    void KeepLoaded() override { kept_ = true; }

private:
    void* module_ = nullptr;  // the library's HMODULE
    bool kept_ = false;
};

}  // namespace fw
