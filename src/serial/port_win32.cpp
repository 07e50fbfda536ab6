// The serial port seam over a Win32 COM port (Windows).
#include "serial/port_win32.h"

#include <string>

namespace fw {
namespace {

constexpr DWORD kReceiveQueue = 1024;
constexpr DWORD kTransmitQueue = 512;
constexpr DWORD kLimitMs = 500;
constexpr DWORD kPurgeBoth = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;  // 0x0F
constexpr DWORD kPurgeReceive = PURGE_RXABORT | PURGE_RXCLEAR;                               // 0x0A

static_assert(sizeof(DCB) == 28, "the device control block is 28 bytes");
static_assert(kPurgeBoth == 0x0F && kPurgeReceive == 0x0A);

// Whether the port now runs at the block's speed, size, stop bits and CTS
// handshake (Wine reports the RTS side of the handshake as merely enabled).
bool HoldsTheLine(HANDLE handle, const DCB& wanted) {
    DCB now;
    ZeroMemory(&now, sizeof now);
    now.DCBlength = sizeof now;
    return GetCommState(handle, &now) && now.BaudRate == wanted.BaudRate &&
           now.ByteSize == wanted.ByteSize && now.StopBits == wanted.StopBits &&
           now.fOutxCtsFlow == wanted.fOutxCtsFlow;
}

bool ApplyLineSettings(HANDLE handle, const LineSettings& line) {
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle, &dcb);  // every field is overwritten below anyway
    FillDeviceControlBlock(dcb, line);
    if (SetCommState(handle, &dcb)) return true;
    // Wine on a pseudo-terminal refuses the block (error 87) whenever the
    // terminal already holds all of it that it can hold, which is every open but
    // the first: a pseudo-terminal has no parity bit. Such a port is usable.
    return HoldsTheLine(handle, dcb);
}

}  // namespace

void FillDeviceControlBlock(DCB& dcb, const LineSettings& line) {
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = line.baudRate;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.fOutxCtsFlow = (line.flowControl & kFlowRtsCts) ? 1 : 0;
    dcb.fOutxDsrFlow = (line.flowControl & kFlowDtrDsr) ? 1 : 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = (line.flowControl & kFlowXonXoff) ? 1 : 0;
    dcb.fInX = (line.flowControl & kFlowXonXoff) ? 1 : 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = (line.flowControl & kFlowRtsCts) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    dcb.fDummy2 = 0;
    dcb.wReserved = 0;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    dcb.ByteSize = line.dataBits;
    dcb.Parity = line.parity;
    dcb.StopBits = line.stopBits;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    dcb.wReserved1 = 0;
}

bool Win32SerialPort::Open(const char* name) {
    Close();
    const std::string path = std::string("\\\\.\\") + name;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;

    SetupComm(handle, kReceiveQueue, kTransmitQueue);
    // A read of n bytes returns once n are in or after 500 ms with what came.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kLimitMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kLimitMs;
    SetCommTimeouts(handle, &timeouts);
    PurgeComm(handle, kPurgeBoth);

    if (!ApplyLineSettings(handle, kScannerLine)) {
        CloseHandle(handle);
        return false;
    }
    // Not examined: a pseudo-terminal under Wine has no DTR line.
    EscapeCommFunction(handle, SETDTR);
    handle_ = handle;
    return true;
}

int Win32SerialPort::Read(uint8_t* buffer, size_t count) {
    if (handle_ == INVALID_HANDLE_VALUE) return -1;
    DWORD got = 0;
    const ULONGLONG start = GetTickCount64();
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(count), &got, nullptr)) return -1;
    // Under these time-outs a read with nothing to give waits its limit out; one
    // that comes back empty long before has met a line that is gone.
    if (got == 0 && count > 0 && GetTickCount64() - start < kLimitMs / 2) return -1;
    // A break, a framing or parity error or an overrun: what came is not to be
    // trusted, and the bytes still waiting are dropped with the error.
    DWORD errors = 0;
    if (got < count && ClearCommError(handle_, &errors, nullptr) && errors != 0) {
        PurgeComm(handle_, kPurgeReceive);
        return -1;
    }
    return static_cast<int>(got);
}

int Win32SerialPort::Write(const uint8_t* data, size_t count) {
    if (handle_ == INVALID_HANDLE_VALUE) return -1;
    DWORD sent = 0;
    if (!WriteFile(handle_, data, static_cast<DWORD>(count), &sent, nullptr)) return -1;
    return static_cast<int>(sent);
}

void Win32SerialPort::PurgeReceive() {
    if (handle_ != INVALID_HANDLE_VALUE) PurgeComm(handle_, kPurgeReceive);
}

void Win32SerialPort::Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    EscapeCommFunction(handle_, CLRDTR);
    PurgeComm(handle_, kPurgeBoth);
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace fw
