// Small firmware images as S-record text, one per kind the tests load or send
// (all platforms).
#pragma once

#include <cstddef>
#include <string>

namespace fw::test {

// A kind 5 image (the mechanism controller of family 3, the default simulated
// scanner's): its names and `version` at 0x100, `dataBytes` bytes of 'x' at
// 0x2000, then `moreRecords` before the end record.
std::string Kind5Text(const std::string& version = "1.23", size_t dataBytes = 64,
                      const std::string& moreRecords = "");

// A kind 5 image whose fifth line has a wrong S-record checksum.
std::string Kind5WithBadChecksum();

// A kind 4 image (one the serial link takes): its data records (3 lines of
// text, 4 of data), and the whole file.
std::string Kind4Records();
std::string Kind4Text();

// A kind 6 image (an imprinter's).
std::string Kind6Text();

}  // namespace fw::test
