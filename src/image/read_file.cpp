// Reading a whole regular file with a size limit (all platforms).
#include "image/file_io.h"

namespace fw {

bool ReadRegularFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes,
                     std::string& error) {
    InputFile file;
    uint64_t length = 0;
    if (!file.Open(path) || !file.Length(&length)) {
        error = file.Error();
        return false;
    }
    if (length > limit) {
        error = "longer than " + std::to_string(limit) + " bytes";
        return false;
    }
    bytes.assign(static_cast<size_t>(length), 0);
    if (length > 0 && !file.Read(bytes.data(), bytes.size())) {
        error = file.Error();
        return false;
    }
    return true;
}

}  // namespace fw
