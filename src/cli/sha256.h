// The SHA-256 of a firmware file, as the summary and the history name it (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fw {

// 64 lower-case hexadecimal digits; empty when the system cannot compute it.
std::string Sha256Hex(const uint8_t* data, size_t length);

// The same digest over bytes given a piece at a time (a file as it is read).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const uint8_t* data, size_t length);
    // As Sha256Hex of every byte added; call once, after the last Add.
    std::string Hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fw
