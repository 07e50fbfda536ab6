// Which ASPI manager the program uses (all platforms).
#include "scsi/manager_choice.h"

#include <cctype>
#include <string>

namespace fw {
namespace {

// Compares whole words without regard to letter case. The cast to unsigned char is needed because
// std::tolower is undefined for negative char values.
bool SameWord(const std::string& value, const char* word) {
    size_t i = 0;
    for (; i < value.size() && word[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    // Both must end together: "ASP" against "ASPI" stops at i = 3 with a letter left over, so it
    // is no match.
    return i == value.size() && word[i] == '\0';
}

}  // namespace

ScsiManager ParseScsiManager(const std::string& value) {
    if (SameWord(value, "ASPI")) return ScsiManager::Aspi;
    if (SameWord(value, "PassThrough")) return ScsiManager::PassThrough;
    return ScsiManager::Auto;
}

ScsiManager ReadScsiManager(Settings& settings) {
    return ParseScsiManager(settings.Read(kScsiManagerSection, kScsiManagerKey, "Auto", 32));
}

ChoosingAspiLoader::ChoosingAspiLoader(std::function<ScsiManager()> choice,
                                       std::unique_ptr<AspiLoader> library,
                                       std::unique_ptr<AspiLoader> builtIn,
                                       std::function<void(const std::string&)> note)
    : choice_(std::move(choice)),
      library_(std::move(library)),
      builtIn_(std::move(builtIn)),
      note_(std::move(note)) {}

// Runs while the loaders that active_ may point to still exist, as members are destroyed after
// this body.
ChoosingAspiLoader::~ChoosingAspiLoader() { Unload(); }

AspiLoader::LoadResult ChoosingAspiLoader::Load(AspiEntryPoints& entry) {
    Unload();
    const ScsiManager manager = choice_ ? choice_() : ScsiManager::Auto;
    if (manager != ScsiManager::PassThrough) {
        // Set before the call, so that a library that loads but lacks an entry point is still
        // released by Unload.
        active_ = library_.get();
        const LoadResult result = library_->Load(entry);
        // Under Auto, NoLibrary alone leads on to the built-in manager; NoSendCommand, for
        // example, is returned as it is.
        if (result != LoadResult::NoLibrary || manager == ScsiManager::Aspi) return result;
        library_->Unload();
        if (note_) note_("no ASPI manager library (WNASPI32.DLL) could be loaded; "
                         "trying the built-in pass-through manager");
    }
    active_ = builtIn_.get();
    return builtIn_->Load(entry);
}

void ChoosingAspiLoader::KeepLoaded() {
    if (active_ != nullptr) active_->KeepLoaded();
}

void ChoosingAspiLoader::Unload() {
    if (active_ != nullptr) active_->Unload();
    // Forgets the choice even if the loader kept its manager loaded; the next Load asks choice_
    // again.
    active_ = nullptr;
}

}  // namespace fw
