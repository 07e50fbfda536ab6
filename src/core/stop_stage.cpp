// Where one run stands, for the line a stop prints (all platforms).
#include "core/stop_stage.h"

#include "core/interrupt.h"

namespace fw {

void StopStage::Set(const std::string& stage) {
    std::lock_guard lock(mutex_);
    if (!InterruptRequested()) stage_ = stage;
}

void StopStage::Settle(const std::string& stage) {
    std::lock_guard lock(mutex_);
    stage_ = stage;
}

void StopStage::Note(const std::string& where) {
    std::lock_guard lock(mutex_);
    if (noted_.empty()) noted_ = where;
}

std::string StopStage::Where() const {
    std::lock_guard lock(mutex_);
    return stage_.empty() ? noted_ : stage_;
}

}  // namespace fw
