// S-record text written by the tests themselves, record by record (all platforms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw::test {

inline constexpr const char* kHeaderLine = "S00600004844521B\r\n";
inline constexpr const char* kEndLine = "S804000000FB\r\n";

// One data record of type 1, 2 or 3 (2, 3 or 4 address bytes) with a correct
// checksum, ended by `lineEnd`.
std::string DataLine(int type, uint32_t address, const std::vector<uint8_t>& data,
                     const std::string& lineEnd = "\r\n");

std::vector<uint8_t> Bytes(const std::string& text);

// A text placed as S2 records of 16 bytes at `address`.
std::string TextRecords(uint32_t address, const std::string& text);

}  // namespace fw::test
