// SHA-256 through the system's CNG provider (Windows).
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

#include "cli/sha256.h"

namespace fw {

// Computes SHA-256 through CNG, piece by piece with the Sha256 class or at once with Sha256Hex,
// which uses the same class. The constructor opens the provider and creates the hash. A failing
// call leaves ok false, after which Add does nothing and Hex returns an empty string. Hex clears
// ok as well, so the digest is given only once.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
        s.algorithm = nullptr;
        return;
    }
    s.ok = BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, 0) == 0;
}

Sha256::~Sha256() {
    // The hash is destroyed before the provider it was created from is closed.
    if (state_->hash) BCryptDestroyHash(state_->hash);
    if (state_->algorithm) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::Add(const uint8_t* data, size_t length) {
    // CNG takes at most 4 GiB a call.
    for (size_t done = 0; state_->ok && done < length;) {
        // Pieces are at most 0x40000000 bytes (1 GiB), so 2.5 GiB takes three calls.
        const ULONG piece = static_cast<ULONG>(length - done < 0x40000000u ? length - done : 0x40000000u);
        state_->ok = BCryptHashData(state_->hash, const_cast<PUCHAR>(data + done), piece, 0) == 0;
        done += piece;
    }
}

std::string Sha256::Hex() {
    unsigned char digest[32];
    if (!state_->ok || BCryptFinishHash(state_->hash, digest, sizeof digest, 0) != 0) return {};
    state_->ok = false;
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

std::string Sha256Hex(const uint8_t* data, size_t length) {
    Sha256 hash;
    hash.Add(data, length);
    return hash.Hex();
}

}  // namespace fw
