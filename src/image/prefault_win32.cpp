// Pages come one fault at a time on Windows (Windows build).
#include "image/prefault.h"

namespace fw {

void PrefaultForWriting(void*, size_t) {}

}  // namespace fw
