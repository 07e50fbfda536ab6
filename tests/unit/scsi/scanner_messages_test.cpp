// Scanner conditions and the loader's own codes as warning boxes; the tolerated conditions.
#include <gtest/gtest.h>

#include <set>

#include "scsi/scanner_messages.h"
#include "support/recording_host.h"
#include "unit/scsi/fake_aspi.h"

namespace fw {
namespace {

// Pins down the text, caption and box style that ReportScannerError gives for a condition, and
// which conditions IsToleratedCondition lets pass. A condition is one number, sense key in bits 16
// to 23, ASC in bits 8 to 15 and ASCQ in the low byte, and the tests split it into the three
// arguments that both functions take. The table of messages serves twice: as the expected boxes,
// and as the probes for the tolerance check, so a row added to it must also agree with the
// tolerated set.
struct MessageCase {
    SenseCode code;
    const char* text;
    const char* caption;
};

// The texts are compared character for character, so any change of spelling has to be made here
// and in the messages together.
const char kDoor[] = "Scanner Door is open! Please close the door.";
const char kJam[] = "Jam ocuured. Please open the door and remove the paper.";
const char kScanner[] = "Scanner Message";
const char kSource[] = "Source Message";
const char kDownload[] = "DownLoad Message";
const char kGeneric[] = "Scanner Error ocurred ! \nError Code(SenseKey,ASC,ASCQ) =";

// The caption follows the code even where no row names it. With key 0xFF it is the source caption
// when ASC is 0 and the download caption for the two codes with another ASC; the remaining keys
// get the scanner caption. Thus 0xFF0001 and 0xFF3AFE show the same generic text under different
// captions.
const MessageCase kMessages[] = {
    {0x000000, "No sense !", kScanner},
    {0x020000, "Scanner is not ready.", kScanner},
    {0x020401, "Scanner is becoming ready.", kScanner},
    {0x020480, kDoor, kScanner},
    {0x020481, kDoor, kScanner},
    {0x033A00, "No Paper !", kScanner},
    {0x038001, kJam, kScanner},
    {0x038002, kJam, kScanner},
    {0x038003, kJam, kScanner},
    {0x038004, "Paper exists in Scanner yet.Please open the door and remove the paper.", kScanner},
    {0x040880, "Parameter error occured in Scanner.", kScanner},
    {0x040881, "DMA error ocuured in Scanner.", kScanner},
    {0x040882, "Command error ocuured in Scanner.", kScanner},
    {0x044480, "RAM error occured in Scanner.", kScanner},
    {0x044481, "EEPROM error occured in Scanner.", kScanner},
    {0x044700, "SCSI parity error occured.", kScanner},
    {0x048001, "Short of light within regular temperature. Lamp may be broken.", kScanner},
    {0x048002, "Paper Detect error occured.", kScanner},
    {0x048003, "Short of light out of regular temperature.", kScanner},
    {0x048004, "Hopper error occured.", kScanner},
    {0x048005, "Paper detect sensor error occured.", kScanner},
    {0x051A00, "Parameter List Length error occured.", kScanner},
    {0x052000, "Scanner received invalid command operation code.", kScanner},
    {0x052400, "Scanner detected invalid field in command descriptor block.", kScanner},
    {0x052500, "Logical unit is not supported.", kScanner},
    {0x052600, "Scanner detected invalid field in parameter list.", kScanner},
    {0x052C01, "Too many windows was specified.", kScanner},
    {0x052C02, "Invalid Combination of windows was specified.", kScanner},
    {0x052C80, "Short of memory to read the current area.", kScanner},
    {0x052C81, "No Back Unit !", kScanner},
    {0x053D00, "Scanner detected invalid bits in identifiy massage.", kScanner},
    {0x062900, "Unit attention !", kScanner},
    {0x0B1B00, "Synchronous Data Transfer error occured.", kScanner},
    {0x0B4300, "Message error occuerd.", kScanner},
    {0x0B4900, "Invalid message error occured.", kScanner},
    {0x0B8001, "Image transfer error occured.", kScanner},
    {0x040C80, "Microcode downloading and saveing was failed. \nPlease change board.", kScanner},
    {0x048101, "EEPROM write error occured in Scanner.", kScanner},
    {0xFF0002, "Load Library error !!", kSource},
    {0xFF0003, "GetSupportInfo Adress error !!", kSource},
    {0xFF0004, "GetASPICommand Adress error !!", kSource},
    {0xFF0008, "ASPI for Windows is not initialized !!", kSource},
    {0xFF000A, "Scanner is busy.", kSource},
    {0xFF000B, "Scanner did not answer in time !!", kSource},
    {0xFF0201, "This file cannot use with the current scanner !", kDownload},
    // Codes that no row names.
    {0x038005, "Scanner Error ocurred ! \nError Code(SenseKey,ASC,ASCQ) =3, 80, 05 H", kScanner},
    {0x062800, "Scanner Error ocurred ! \nError Code(SenseKey,ASC,ASCQ) =6, 28, 00 H", kScanner},
    {0x0B4700, "Scanner Error ocurred ! \nError Code(SenseKey,ASC,ASCQ) =b, 47, 00 H", kScanner},
    {0xFF0001, "Scanner Error ocurred ! \nError Code(SenseKey,ASC,ASCQ) =ff, 00, 01 H", kSource},
    {0xFF3AFE, "Scanner Error ocurred ! \nError Code(SenseKey,ASC,ASCQ) =ff, 3a, fe H", kDownload},
};

TEST(ScannerMessages, EveryCodeShowsItsTextAndCaptionInATaskModalWarning) {
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        // A new host for each row keeps the count at one warning and index 0 on the current code.
        test::RecordingHost host;
        // The casts cut the shifted code down to one byte: 0x038005 is passed as 0x03, 0x80 and
        // 0x05.
        ReportScannerError(host, Owner::AboutBox, static_cast<uint8_t>(c.code >> 16),
                           static_cast<uint8_t>(c.code >> 8), static_cast<uint8_t>(c.code));
        ASSERT_EQ(host.warnings.size(), 1u);
        EXPECT_EQ(host.warnings[0].text, c.text);
        EXPECT_EQ(host.warnings[0].caption, c.caption);
        EXPECT_EQ(host.warnings[0].owner, Owner::AboutBox);
        EXPECT_TRUE(host.warnings[0].taskModal);
    }
}

// The key is printed without a leading zero and the other two bytes with two digits, all in
// lower-case hex. 0x0F, 0xFF and 0x0A show both forms: "f", "ff" and "0a".
TEST(ScannerMessages, FallbackTextStartsWithTheGenericMessage) {
    test::RecordingHost host;
    ReportScannerError(host, Owner::MainDialog, 0x0F, 0xFF, 0x0A);
    EXPECT_EQ(host.warnings.at(0).text, std::string(kGeneric) + "f, ff, 0a H");
}

// Tolerance is decided on the whole code. 0x048101 passes while 0x040C80 does not, although both
// report a failed write in the scanner, and 0x020401 (becoming ready) is left out although the
// door codes beside it are in.
TEST(ScannerMessages, ExactlyTheListedConditionsAreTolerated) {
    const std::set<SenseCode> tolerated = {
        0x020480, 0x020481, 0x033A00, 0x038001, 0x038002, 0x038003, 0x038004,
        0x040880, 0x040881, 0x040882, 0x044480, 0x044481, 0x044700, 0x048001,
        0x048002, 0x048003, 0x048004, 0x048005, 0x051A00, 0x052C81, 0x048101,
    };
    // A set drops duplicates silently, so a code listed twice in place of another would show here
    // as a smaller size.
    ASSERT_EQ(tolerated.size(), 21u);
    // Every row of the message table plus codes that no row names.
    std::vector<SenseCode> probes = {0x038005, 0x040C81, 0x0A0480, 0x120480, 0x020400};
    // The extra probes sit close to tolerated codes: 0x0A0480 and 0x120480 differ from the open
    // door in the key alone, and 0x020400 in the ASCQ alone. A comparison that masks or skips a
    // byte would let one of them through.
    for (const MessageCase& c : kMessages) probes.push_back(c.code);
    for (SenseCode code : probes) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        // The result is compared with exactly 1 or 0, so another non-zero value would fail.
        EXPECT_EQ(IsToleratedCondition(static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8),
                                       static_cast<uint8_t>(code)),
                  tolerated.count(code) ? 1 : 0);
    }
}

}  // namespace
}  // namespace fw
