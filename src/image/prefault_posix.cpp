// Pages made present in one call with madvise (Linux build).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "image/prefault.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older C libraries lack the name
#endif

namespace fw {

void PrefaultForWriting(void* start, size_t size) {
    // madvise takes whole pages: the ones that lie wholly inside the block.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(page - 1);
    if (end <= first) return;
    // Failure only means the pages come one fault at a time, as without it.
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

}  // namespace fw
