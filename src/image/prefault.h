// Asking the system for a block's pages in one call instead of one fault per page (all platforms).
#pragma once

#include <cstddef>

namespace fw {

// A hint before `size` bytes at `start` are first written: where the system
// can, it makes their pages present now, in one call, rather than one page
// fault at a time. Nothing changes when it cannot (on Windows, or on a Linux
// before 5.14).
void PrefaultForWriting(void* start, size_t size);

}  // namespace fw
