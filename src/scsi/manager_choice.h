// Which ASPI manager the program uses: an installed WNASPI32.DLL first, the
// built-in pass-through manager when no library loads (all platforms).
//
// The settings key [SCSI] Manager forces one of them: "ASPI" uses only the
// library, "PassThrough" only the built-in manager; "Auto", a missing key or
// any other value tries the library first. Letter case does not matter.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/settings.h"
#include "scsi/aspi.h"

namespace fw {

enum class ScsiManager { Auto, Aspi, PassThrough };

inline constexpr const char* kScsiManagerSection = "SCSI";
inline constexpr const char* kScsiManagerKey = "Manager";

ScsiManager ParseScsiManager(const std::string& value);

// Reads [SCSI] Manager from the settings file.
ScsiManager ReadScsiManager(Settings& settings);

// An AspiLoader that asks `choice` on every Load which manager to use and
// then loads the library through `library` and, when the choice allows and
// the library cannot be loaded at all, the built-in manager through
// `builtIn`. A library that loads but lacks an entry point is reported as
// such: it is the machine's manager, only broken.
class ChoosingAspiLoader final : public AspiLoader {
public:
    // `note` is told when the library is passed over; it may be empty.
    ChoosingAspiLoader(std::function<ScsiManager()> choice, std::unique_ptr<AspiLoader> library,
                       std::unique_ptr<AspiLoader> builtIn,
                       std::function<void(const std::string&)> note = {});
    ~ChoosingAspiLoader() override;
    ChoosingAspiLoader(const ChoosingAspiLoader&) = delete;
    ChoosingAspiLoader& operator=(const ChoosingAspiLoader&) = delete;

    LoadResult Load(AspiEntryPoints& entry) override;
    void Unload() override;
    // Goes to the manager in use, the one that may still write into a request.
    void KeepLoaded() override;

    // The loader the last Load settled on; none before a Load or after Unload.
    const AspiLoader* Active() const { return active_; }

private:
    std::function<ScsiManager()> choice_;
    std::unique_ptr<AspiLoader> library_;
    std::unique_ptr<AspiLoader> builtIn_;
    std::function<void(const std::string&)> note_;
    AspiLoader* active_ = nullptr;
};

}  // namespace fw
