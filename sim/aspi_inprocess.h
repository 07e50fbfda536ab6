// An ASPI manager loader whose entry points reach the simulated scanner in this process (all platforms).
#pragma once

#include <memory>

#include "scsi/aspi.h"
#include "sim/aspi_manager.h"
#include "sim/scsi_scanner.h"

namespace fw {

class InProcessAspiLoader : public AspiLoader {
public:
    // `loadResult` other than Loaded makes Load fail that way (no library, or an
    // entry point missing; the one present is still filled in, as a real library
    // would give it).
    explicit InProcessAspiLoader(ScsiScanner& scanner, LoadResult loadResult = LoadResult::Loaded);
    ~InProcessAspiLoader() override;

    LoadResult Load(AspiEntryPoints& entry) override;
    void Unload() override;
    void KeepLoaded() override { kept_ = true; }
    bool Kept() const { return kept_; }

    bool IsLoaded() const { return loaded_; }
    int LoadCount() const { return loadCount_; }
    // The manager of the current load (null while unloaded).
    SimAspiManager* Manager() { return manager_.get(); }

private:
    ScsiScanner& scanner_;
    LoadResult loadResult_;
    std::unique_ptr<SimAspiManager> manager_;
    bool loaded_ = false;
    bool kept_ = false;
    int loadCount_ = 0;
};

}  // namespace fw
