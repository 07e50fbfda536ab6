// Decoding S-record text while it is read (all platforms).
#include "image/decode_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "image/decode_image.h"
#include "image/record_line.h"

namespace fw {
namespace {

// Keeps a rejected line's warning back until the rest of the file has been
// read: a read failure behind it decides the outcome instead.
class HeldWarningHost final : public Host {
public:
    explicit HeldWarningHost(Host& host) : host_(host) {}

    void ShowWarning(const char* text, const char* caption, Owner owner, bool taskModal) override {
        if (held_) return;
        held_ = true;
        text_ = text ? text : "";
        caption_ = caption ? caption : "";
        owner_ = owner;
        taskModal_ = taskModal;
    }
    void ShowProgress(int percent) override { host_.ShowProgress(percent); }
    void PumpMessages() override { host_.PumpMessages(); }
    void SetBusyCursor() override { host_.SetBusyCursor(); }
    void RestoreCursor() override { host_.RestoreCursor(); }

    void ShowHeld() {
        if (held_) host_.ShowWarning(text_.c_str(), caption_.c_str(), owner_, taskModal_);
    }

private:
    Host& host_;
    bool held_ = false;
    std::string text_;
    std::string caption_;
    Owner owner_ = Owner::MainDialog;
    bool taskModal_ = false;
};

enum class State { Decoding, Ended, Rejected };

}  // namespace

StreamOutcome DecodeStream(uint64_t length, const ReadExactly& read, uint8_t* buffer, size_t capacity,
                           uint8_t* data, FirmwareImage& image, Host& host, LoadFailure* failure) {
    // A smaller buffer could fill up with the start of one line and never
    // make room for the rest.
    assert(capacity >= kMaxLineLength);
    BeginDecode(image);
    HeldWarningHost held(host);
    State state = State::Decoding;
    size_t start = 0;   // the first character not yet decoded
    size_t filled = 0;  // the characters in the buffer
    uint64_t unread = length;
    while (unread > 0) {
        // The unfinished line (shorter than kMaxLineLength) moves to the
        // front, and the next piece is read behind it.
        const size_t kept = filled - start;
        std::memmove(buffer, buffer + start, kept);
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(capacity - kept, unread));
        if (!read(buffer + kept, piece)) return StreamOutcome::ReadFailed;
        start = 0;
        filled = kept + piece;
        unread -= piece;
        host.ShowProgress(static_cast<int>(100 - unread * 100 / length));
        host.PumpMessages();

        // Once the text's end is in the buffer every line can be read as the
        // whole-buffer decode reads it; before that, a line waits for its line
        // feed or for kMaxLineLength characters.
        const bool textEndIn = unread == 0;
        while (state == State::Decoding && start < filled) {
            const size_t available = filled - start;
            if (!textEndIn && available < kMaxLineLength && !std::memchr(buffer + start, '\n', available))
                break;
            uint32_t consumed = 0;
            const LineOutcome outcome = DecodeLine(buffer + start, buffer + filled, data, image, held, &consumed, failure);
            if (outcome == LineOutcome::Rejected) state = State::Rejected;
            else start += consumed;
            if (outcome == LineOutcome::End) state = State::Ended;
        }
        // Behind the end record or a rejected line the text is only read.
        if (state != State::Decoding) start = filled;
    }
    switch (state) {
        case State::Ended: return StreamOutcome::Decoded;
        case State::Rejected: held.ShowHeld(); return StreamOutcome::Refused;
        case State::Decoding: break;
    }
    MissingEndRecord(host, failure);
    return StreamOutcome::Refused;
}

}  // namespace fw
