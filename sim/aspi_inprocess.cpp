// An ASPI manager loader for the simulated scanner in this process (all platforms).
#include "sim/aspi_inprocess.h"

namespace fw {

InProcessAspiLoader::InProcessAspiLoader(ScsiScanner& scanner, LoadResult loadResult)
    : scanner_(scanner), loadResult_(loadResult) {}

InProcessAspiLoader::~InProcessAspiLoader() {
    // The manager ends with its loader: nothing can write into a kept request after it.
    manager_.reset();
    FreeOutstanding();
}

AspiLoader::LoadResult InProcessAspiLoader::Load(AspiEntryPoints& entry) {
    entry = AspiEntryPoints{};
    if (loadResult_ == LoadResult::NoLibrary) return loadResult_;
    if (!manager_) manager_ = std::make_unique<SimAspiManager>(scanner_);
    loaded_ = true;
    ++loadCount_;
    SimAspiManager* manager = manager_.get();
    if (loadResult_ != LoadResult::NoSupportInfo) entry.getSupportInfo = [manager] { return manager->GetSupportInfo(); };
    if (loadResult_ != LoadResult::NoSendCommand)
        entry.sendCommand = [manager](void* srb) { return manager->SendCommand(srb); };
    return loadResult_;
}

void InProcessAspiLoader::Unload() {
    if (kept_) return;
    manager_.reset();
    loaded_ = false;
}

}  // namespace fw
