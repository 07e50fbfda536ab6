// How Write File ended, beside its 1 or 0 (all platforms).
#pragma once

namespace fw {

enum class WriteResult : int {
    Failed = 0,  // the reason has been shown
    Written = 1,
    Cancelled = 2,  // the user cancelled the Save dialog
};

}  // namespace fw
