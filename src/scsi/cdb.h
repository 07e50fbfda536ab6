// The command blocks the scanner is sent, built apart from the transport (all platforms).
//
// Each builder is a pure function of its arguments; multi-byte fields are big-endian.
#pragma once

#include <cstdint>

namespace fw {

struct Cdb {
    uint8_t bytes[16] = {};
    uint8_t length = 0;
};

Cdb TestUnitReadyCdb();
Cdb InquiryCdb(uint8_t allocationLength);
// SET WINDOW with no window data.
Cdb SetWindowCdb();
// WRITE BUFFER `mode` of `length` bytes to buffer `bufferId` at `offset`: the
// low 24 bits of both are sent.
Cdb WriteBufferCdb(uint8_t mode, uint8_t bufferId, uint32_t offset, uint32_t length);
// The vendor's version read (operation code 0xE0, page 0x83) of `length` bytes.
Cdb ReadUnitVersionsCdb(uint8_t length);

}  // namespace fw
