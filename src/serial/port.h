// The serial port seam: what the link protocol needs of a COM port or tty
// (all platforms; Win32, POSIX and in-process simulator implementations).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fw {

class SerialPortDevice {
public:
    virtual ~SerialPortDevice() = default;

    // Opens `name` for exclusive use with the line settings (19200 baud, 8 data
    // bits, even parity with checking, one stop bit, RTS/CTS handshake), queues
    // emptied, 500 ms read and write limits, then raises DTR. False when the port
    // does not exist, is held by another program or refuses the settings; the
    // port is then closed.
    virtual bool Open(const char* name) = 0;

    // Reads up to `count` bytes; returns once `count` bytes are in or 500 ms
    // after the call began, with what has arrived (possibly 0). Returns at once
    // when the line is hung up, closed or in error (the peer has gone, end of
    // file, a line error): with the bytes that came before, or -1 when none did.
    // -1 also when the read call itself failed. Waiting longer after -1 brings
    // nothing.
    virtual int Read(uint8_t* buffer, size_t count) = 0;

    // Writes `count` bytes; returns within 500 ms with the number of bytes that
    // went out (fewer when the line held them back). -1 when the write call
    // itself failed.
    virtual int Write(const uint8_t* data, size_t count) = 0;

    // Drops whatever waits in the receive queue.
    virtual void PurgeReceive() = 0;

    // Drops DTR, empties both queues and closes. Closing a closed port does nothing.
    virtual void Close() = 0;
};

}  // namespace fw
