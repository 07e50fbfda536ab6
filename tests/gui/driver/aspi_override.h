// Which WNASPI32.DLL Wine gives fwload.exe while a test runs (Windows, tests).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace fw::gui {

// Sets how Wine loads WNASPI32.DLL for fwload.exe while this lives: "native"
// (the simulated manager beside the program), "builtin" (Wine's own) or ""
// (none at all: a machine without an ASPI manager), and puts the earlier
// setting back at the end. WINEDLLOVERRIDES in the program's environment does
// not reach Wine's loader; the per-program registry key does.
class ScopedAspiLoadOrder {
public:
    explicit ScopedAspiLoadOrder(const std::string& order);
    ~ScopedAspiLoadOrder();
    ScopedAspiLoadOrder(const ScopedAspiLoadOrder&) = delete;
    ScopedAspiLoadOrder& operator=(const ScopedAspiLoadOrder&) = delete;

private:
    void Set(const std::string& order);
    HKEY key_ = nullptr;
    std::optional<std::string> old_;
};

}  // namespace fw::gui
