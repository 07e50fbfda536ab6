// SHA-256 through libmd, the BSD message digest library (Linux).
#include <sha2.h>

#include "cli/sha256.h"

namespace fw {

std::string Sha256Hex(const uint8_t* data, size_t length) {
    char hex[SHA256_DIGEST_STRING_LENGTH];
    if (SHA256Data(data, length, hex) == nullptr) return {};
    return hex;
}

}  // namespace fw
