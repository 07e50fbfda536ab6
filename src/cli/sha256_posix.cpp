// SHA-256 through OpenSSL's libcrypto, which uses the processor's SHA instructions (Linux).
// The one-shot SHA256() needs none of libcrypto's start-up (configuration file,
// providers): `info` pays only for the hashing.
#include <openssl/sha.h>

#include "cli/sha256.h"

namespace fw {

std::string Sha256Hex(const uint8_t* data, size_t length) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const unsigned int size = SHA256_DIGEST_LENGTH;
    if (SHA256(data, length, digest) == nullptr) return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xF];
    }
    return hex;
}

}  // namespace fw
