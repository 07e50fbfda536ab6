// The Windows build reads no .jcat files: their gzip layer would need a library
// beyond the system's (Win32).
#include "image/signature.h"

namespace fw {

bool CanReadJcat() { return false; }

bool Gunzip(const std::vector<uint8_t>&, size_t, std::string& text, std::string& error) {
    text.clear();
    error = "this build does not unpack gzip";
    return false;
}

}  // namespace fw
