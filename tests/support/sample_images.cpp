// Small firmware images as S-record text, one per kind the tests load or send
// (all platforms).
#include "support/sample_images.h"

#include "support/srec_text.h"

namespace fw::test {

// With a four-character version the names text is 48 bytes, exactly three S2 lines of 16. A longer
// version spills into a fourth line.
std::string Kind5Text(const std::string& version, size_t dataBytes, const std::string& moreRecords) {
    return std::string(kHeaderLine) +
           TextRecords(0x100, "JQ-Z4077 UNIT = MECHA-CONTROL VERSION = " + version + "    ") +
           TextRecords(0x2000, std::string(dataBytes, 'x')) + moreRecords + kEndLine;
}

std::string Kind5WithBadChecksum() {
    std::string bad = DataLine(2, 0x3000, Bytes("abcd"));
    // The line ends in CR LF, so the third character from the end is the checksum's last digit:
    // here 3D becomes 30.
    char& digit = bad[bad.size() - 3];
    digit = digit == '0' ? '1' : '0';
    return std::string(kHeaderLine) + TextRecords(0x100, "JQ-Z4077 UNIT = MECHA-CONTROL VERSION = 1.23    ") + bad +
           kEndLine;
}

std::string Kind4Records() {
    return TextRecords(0x100, "JQ-ZT962 UNIT = MECHA-CONTROL VERSION = 2.00    ") +
           TextRecords(0x4000, std::string(64, 'y'));
}

std::string Kind4Text() { return std::string(kHeaderLine) + Kind4Records() + kEndLine; }

// Eight trailing spaces, not four, since the unit name is four letters shorter; the names again
// fill three lines.
std::string Kind6Text() {
    return std::string(kHeaderLine) + TextRecords(0x100, "JQ-Z4077 UNIT = IMPRINTER VERSION = 3.00        ") +
           TextRecords(0x4000, std::string(64, 'z')) + kEndLine;
}

}  // namespace fw::test
