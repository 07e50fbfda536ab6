// The command blocks the scanner is sent, built apart from the transport (all platforms).
#include "scsi/cdb.h"

#include "scsi/scsi_codes.h"

namespace fw {
namespace {

// A new Cdb is all zero, so each builder sets only the bytes that differ from zero.
Cdb Make(uint8_t length, uint8_t op) {
    Cdb cdb;
    cdb.length = length;
    cdb.bytes[0] = op;
    return cdb;
}

// Stores the low 24 bits, high byte first: 0x012345 becomes 01 23 45, and bits above them are
// dropped.
void Put24(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 16);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value);
}

}  // namespace

Cdb TestUnitReadyCdb() { return Make(6, kOpTestUnitReady); }

Cdb InquiryCdb(uint8_t allocationLength) {
    Cdb cdb = Make(6, kOpInquiry);
    cdb.bytes[4] = allocationLength;
    return cdb;
}

Cdb SetWindowCdb() { return Make(10, kOpSetWindow); }

Cdb WriteBufferCdb(uint8_t mode, uint8_t bufferId, uint32_t offset, uint32_t length) {
    Cdb cdb = Make(10, kOpWriteBuffer);
    cdb.bytes[1] = mode;
    cdb.bytes[2] = bufferId;
    Put24(cdb.bytes + 3, offset);
    // The offset fills bytes 3 to 5 and the length bytes 6 to 8; byte 9 stays zero.
    Put24(cdb.bytes + 6, length);
    return cdb;
}

Cdb ReadUnitVersionsCdb(uint8_t length) {
    Cdb cdb = Make(10, kOpReadUnitVersions);
    cdb.bytes[2] = kUnitVersionsPage;
    // Byte 7 stays zero.
    cdb.bytes[8] = length;
    return cdb;
}

}  // namespace fw
