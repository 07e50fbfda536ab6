// The serial port seam over a Win32 COM port (Windows).
#pragma once

#include <windows.h>

#include "serial/line_settings.h"
#include "serial/port.h"

namespace fw {

// Overwrites every field of the device control block from the line settings, so
// nothing of the port's earlier state remains.
void FillDeviceControlBlock(DCB& dcb, const LineSettings& line);

// A COM port opened for this program alone, with queues of 1024 bytes in and
// 512 out, 500 ms read and write limits and DTR raised while open.
class Win32SerialPort final : public SerialPortDevice {
public:
    Win32SerialPort() = default;
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;
    ~Win32SerialPort() override { Close(); }

    // `name` as the port list shows it ("COM1"); the device namespace prefix is
    // added so that ports above COM9 open too.
    bool Open(const char* name) override;
    int Read(uint8_t* buffer, size_t count) override;
    int Write(const uint8_t* data, size_t count) override;
    void PurgeReceive() override;
    void Close() override;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace fw
