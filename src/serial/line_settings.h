// The line settings every serial action opens the port with (all platforms).
#pragma once

#include <cstdint>

namespace fw {

// Flag bits of LineSettings::flowControl.
inline constexpr uint8_t kFlowDtrDsr = 0x01;
inline constexpr uint8_t kFlowRtsCts = 0x02;
inline constexpr uint8_t kFlowXonXoff = 0x04;

// Parity and stop-bit codes as the Win32 device control block spells them.
inline constexpr uint8_t kEvenParity = 2;
inline constexpr uint8_t kOneStopBit = 0;

struct LineSettings {
    uint16_t baudRate = 0;
    uint8_t dataBits = 0;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
    uint8_t flowControl = 0;
};

// The scanner's line: 19200 baud, 8 data bits, even parity, one stop bit,
// RTS/CTS handshake only. The platform ports apply exactly these.
inline constexpr LineSettings kScannerLine{19200, 8, kEvenParity, kOneStopBit, kFlowRtsCts};

}  // namespace fw
