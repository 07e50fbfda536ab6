// Where one run stands, for the line a stop prints and the history's note of it (all platforms).
//
// Each run has its own: a command of the command line, and each worker of a
// several-device send. Nothing of it is shared between runs.
#pragma once

#include <mutex>
#include <string>

namespace fw {

class StopStage {
public:
    // What the run is doing now ("while sending the firmware (...)"). Once a
    // stop was requested (core/interrupt.h) the stage it came in stays.
    void Set(const std::string& stage);
    // What a request that a stop waited for decided ("after the scanner had
    // stored the firmware"): replaces the stage even after a stop.
    void Settle(const std::string& stage);
    // Where a stop was noticed, told by the first place that did; said only
    // when no stage was set.
    void Note(const std::string& where);
    // The stage, else the noted place; empty when neither was told.
    std::string Where() const;

private:
    mutable std::mutex mutex_;
    std::string stage_;
    std::string noted_;
};

}  // namespace fw
