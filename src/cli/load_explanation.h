// Plain words for why a firmware file was refused, beside the loader's own message (all platforms).
#pragma once

#include <string>

#include "image/load_failure.h"

namespace fw {

// The cause in plain words ("the line ends in a bare LF; ..."); empty for
// LoadReason::None.
std::string LoadReasonText(const LoadFailure& failure);

}  // namespace fw
