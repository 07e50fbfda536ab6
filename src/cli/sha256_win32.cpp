// SHA-256 through the system's CNG provider (Windows).
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

#include "cli/sha256.h"

namespace fw {

std::string Sha256Hex(const uint8_t* data, size_t length) {
    unsigned char digest[32];
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return {};
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    // CNG takes at most 4 GiB a call.
    for (size_t done = 0; ok && done < length;) {
        const ULONG piece = static_cast<ULONG>(length - done < 0x40000000u ? length - done : 0x40000000u);
        ok = BCryptHashData(hash, const_cast<PUCHAR>(data + done), piece, 0) == 0;
        done += piece;
    }
    ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) return {};
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

}  // namespace fw
