// SHA-256 through OpenSSL's libcrypto, which uses the processor's SHA instructions (Linux).
// The SHA256_* functions hash directly; SHA256() and EVP would first start
// libcrypto's providers and read its configuration file, several times the
// cost of hashing a firmware file. They are marked deprecated in OpenSSL 3,
// not removed, and compute the same digest.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "cli/sha256.h"

namespace fw {

struct Sha256::State {
    SHA256_CTX context;
    bool ok = true;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ok = SHA256_Init(&state_->context) == 1;
}

Sha256::~Sha256() = default;

void Sha256::Add(const uint8_t* data, size_t length) {
    if (state_->ok && length > 0) state_->ok = SHA256_Update(&state_->context, data, length) == 1;
}

std::string Sha256::Hex() {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    if (!state_->ok || SHA256_Final(digest, &state_->context) != 1) return {};
    state_->ok = false;
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(sizeof digest * 2);
    for (unsigned char byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

std::string Sha256Hex(const uint8_t* data, size_t length) {
    Sha256 hash;
    hash.Add(data, length);
    return hash.Hex();
}

}  // namespace fw
