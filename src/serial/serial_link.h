// The serial link to the scanner: port, buffers, acknowledge and poll (all platforms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/host.h"
#include "serial/port.h"

namespace fw {

inline constexpr size_t kFrameBufferSize = 512;
inline constexpr size_t kReplyBufferSize = 1024;
inline constexpr size_t kPortNameSize = 8;

// Reply status values: 0x00 is the only one that acknowledges a request; the
// scanner answers 0x20 or 0x80 while it is still working on one.
inline constexpr uint8_t kStatusDone = 0x00;
inline constexpr uint8_t kStatusBusy20 = 0x20;
inline constexpr uint8_t kStatusBusy80 = 0x80;

// A poll gives up on the attempt that takes the failure count past this.
inline constexpr int kMaxFailedPolls = 10;
// A poll also gives up when the scanner has answered 0x20 or 0x80 for this
// long without a break: as long as the final SCSI request may take.
inline constexpr int64_t kBusyLimitMs = 10 * 60 * 1000;
// The pause before ENQ goes out again after a busy reply. A real line paces the
// exchange itself (ENQ and a 7-byte reply take about 5 ms at 19200 baud); a
// pseudo-terminal answers at once and would keep a core busy without it.
inline constexpr int kBusyPollPauseMs = 5;
// How often a scanner that keeps answering busy is reported while the poll waits.
inline constexpr int64_t kBusyNoticeMs = 10 * 1000;

// The caption of every serial failure message after the port was opened.
inline constexpr const char* kSerialErrorCaption = "Serial Communication Error";

// Everything one serial action works on. The dialog program and the command
// line each keep one; tests make their own.
struct SerialLink {
    SerialPortDevice* port = nullptr;
    Host* host = nullptr;  // PumpMessages between reads and writes

    bool open = false;
    // The name of the port last opened, cut to 7 characters; it stays readable
    // after the port is closed (the About box shows it).
    char portName[kPortNameSize] = {};

    uint8_t frameBuffer[kFrameBufferSize] = {};
    // The acknowledgement byte, then the last reply frame from its STX on. A
    // reply longer than the buffer keeps its first kReplyBufferSize bytes.
    uint8_t replyBuffer[kReplyBufferSize] = {};
    size_t replyLength = 0;
    // Whether the last frame was acknowledged, whatever the poll after it
    // answered (after the end frame: the scanner took the whole firmware).
    bool acknowledged = false;

    // Failed attempts of the last PollScanner, and whether it gave up because
    // the scanner stayed busy for busyLimitMs.
    int failedPolls = 0;
    bool busyTooLong = false;
    // How long the scanner answered 0x20 or 0x80 without a break in the last PollScanner.
    int64_t busyMs = 0;
    // Called every busyNoticeMs while the scanner answers busy, with busyMs so
    // far (the command line shows it; the dialog leaves it empty).
    std::function<void(int64_t busyMs)> stillBusy;
    // The dialog's addition: asked before the port is opened for a transfer or
    // the About box; false when another program holds it, and nothing is sent.
    std::function<bool(const char* portName)> claimPort;

    // The command line's addition: a port held open for a whole run (the
    // version read before, the question, the download, the check after), so
    // that no other program gets it in between and DTR never drops. While set
    // (HoldSerialPort), CloseSerialPort leaves the port open and
    // OpenSerialPort of the held port only empties its receive queue.
    bool holdOpen = false;
    std::string heldPort;

    // How long WaitAckAndPoll waits for the acknowledgement byte, and how long
    // PollScanner waits for the rest of a reply once its head has arrived.
    int64_t ackWaitMs = 5000;
    int64_t replyRestWaitMs = 2000;
    int64_t busyLimitMs = kBusyLimitMs;
    int busyPauseMs = kBusyPollPauseMs;
    int64_t busyNoticeMs = kBusyNoticeMs;
};

// Marks the port closed; the port applies the scanner's line settings
// (kScannerLine) itself when it opens. Run right before every OpenSerialPort.
void ResetLineSettings(SerialLink& link);

// Keeps `name` in portName, cut as OpenSerialPort cuts it.
void KeepPortName(SerialLink& link, const char* name);

// Opens `name` (kept in portName) with the line settings and DTR raised.
// 1 open; 0 the port does not exist, is held elsewhere or refused the settings,
// and nothing is left open.
int OpenSerialPort(SerialLink& link, const char* name);

// Opens `name` once for a whole run and keeps it open until LetGoOfSerialPort
// (holdOpen). 1 open; 0 it could not be opened, and nothing is held.
int HoldSerialPort(SerialLink& link, const char* name);

// Ends a hold: the port is closed (DTR dropped, queues emptied).
void LetGoOfSerialPort(SerialLink& link);

// Drops DTR, empties both queues, closes. Does nothing on a closed port, nor
// on a port held for the run (holdOpen).
void CloseSerialPort(SerialLink& link);

// Writes the first `length` bytes of frameBuffer in one write. False only when
// the write call itself failed; a write that sent fewer bytes counts as done.
bool WriteFrame(SerialLink& link, size_t length);

// Writes the frame in frameBuffer; after each failed write the user is told
// `writeFailedText` (owned by the main dialog) and, once the message is closed,
// it is written again, up to `maxRewrites` times. False when the last write failed.
bool SendFrameOrTell(SerialLink& link, size_t length, const char* writeFailedText,
                     int maxRewrites);

// How every serial action ends after a failure once the port was opened: port
// closed, cursor back, then `text` under kSerialErrorCaption.
void GiveUpSerial(SerialLink& link, const char* text);

// Sends ENQ and reads the reply frame into replyBuffer, again while the scanner
// answers 0x20 or 0x80. 1 a reply beginning with STX came back with another
// status; 0 the eleventh attempt failed, the reply did not begin with STX, or
// the scanner answered 0x20 or 0x80 for longer than busyLimitMs. Before ENQ is
// sent again after a failed attempt, the bytes of a late reply are let in for
// one read time and dropped, so that they are not taken for the next reply;
// once a reply is taken after such a failure, the replies the scanner still owes
// the earlier ENQs are let in and dropped the same way. After a busy reply ENQ
// goes out again busyPauseMs later.
int PollScanner(SerialLink& link);

// After a frame: 1 the scanner sent ACK and the following poll answered 0x00;
// 0 another byte came, none came within ackWaitMs, the line went down, or the
// poll failed or answered another status.
int WaitAckAndPoll(SerialLink& link);

}  // namespace fw
