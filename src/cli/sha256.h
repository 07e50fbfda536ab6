// The SHA-256 of a firmware file, as the summary and the history name it (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fw {

// 64 lower-case hexadecimal digits; empty when the system cannot compute it.
std::string Sha256Hex(const uint8_t* data, size_t length);

}  // namespace fw
