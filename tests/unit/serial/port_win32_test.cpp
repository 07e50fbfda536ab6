// The Win32 COM port: its device control block and a port that does not exist.
#include "serial/port_win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace fw {
namespace {

TEST(Win32LineSettings, EveryFieldOfTheDeviceControlBlockIsSet) {
    DCB dcb;
    std::memset(&dcb, 0xFF, sizeof dcb);
    FillDeviceControlBlock(dcb, kScannerLine);
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fParity, 1u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    EXPECT_EQ(dcb.fDtrControl, unsigned(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fDsrSensitivity, 0u);
    EXPECT_EQ(dcb.fTXContinueOnXoff, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(dcb.fErrorChar, 0u);
    EXPECT_EQ(dcb.fNull, 0u);
    EXPECT_EQ(dcb.fRtsControl, unsigned(RTS_CONTROL_HANDSHAKE));
    EXPECT_EQ(dcb.fAbortOnError, 0u);
    EXPECT_EQ(dcb.fDummy2, 0u);
    EXPECT_EQ(dcb.wReserved, 0u);
    EXPECT_EQ(dcb.XonLim, 100u);
    EXPECT_EQ(dcb.XoffLim, 100u);
    EXPECT_EQ(dcb.ByteSize, 8u);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_EQ(dcb.ErrorChar, 0);
    EXPECT_EQ(dcb.EofChar, 0);
    EXPECT_EQ(dcb.EvtChar, 0);
    EXPECT_EQ(dcb.wReserved1, 0u);
}

TEST(Win32SerialPort, APortThatDoesNotExistIsNotOpened) {
    Win32SerialPort port;
    EXPECT_FALSE(port.Open("COM250"));
    uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), -1);
    EXPECT_EQ(port.Write(&byte, 1), -1);
    port.Close();
}

// Over a real port: FW_TEST_COM_PORT names a COM port with nothing answering on
// it (under Wine, one end of a pseudo-terminal pair mapped as that port). Wine
// does not keep a second opener out of a COM port, so that is not checked here.
TEST(Win32SerialPort, AMappedPortReadsWithinItsLimitWritesAndOpensAgain) {
    const char* name = std::getenv("FW_TEST_COM_PORT");
    if (!name) GTEST_SKIP() << "FW_TEST_COM_PORT is not set";
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        Win32SerialPort port;
        ASSERT_TRUE(port.Open(name));

        uint8_t reply[5] = {};
        const DWORD start = GetTickCount();
        EXPECT_EQ(port.Read(reply, sizeof reply), 0);
        const DWORD waited = GetTickCount() - start;
        EXPECT_GE(waited, 450u);
        EXPECT_LT(waited, 1500u);

        const uint8_t frame[] = {0x02, 0x01, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x0A};
        EXPECT_EQ(port.Write(frame, sizeof frame), int(sizeof frame));
    }
}

}  // namespace
}  // namespace fw
