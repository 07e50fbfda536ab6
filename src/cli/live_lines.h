// What a many-device send shows while its workers run: each device's lines whole with the device first, on a terminal one live line per device redrawn in place (all platforms).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace fw {

// Each device writes to streams of its own (Out, Err), as a one-device send
// writes to standard output and standard error. Whole lines reach the real
// streams one at a time: "DEVICE: text", or with --json the line's object with
// a "device" member added. On a terminal the device's progress and countdown
// (redrawn with a carriage return by its ConsoleHost) become its live line,
// and the live lines stand below everything else, redrawn in place.
class LiveLines {
public:
    LiveLines(std::ostream& out, std::ostream& err, bool terminal, bool json);
    ~LiveLines();
    LiveLines(const LiveLines&) = delete;
    LiveLines& operator=(const LiveLines&) = delete;

    // Adds a device (before any of them writes); returns its number.
    size_t Add(const std::string& device, const std::string& file);
    std::ostream& Out(size_t device);
    std::ostream& Err(size_t device);
    // Whether a device's host should draw for a terminal.
    bool Terminal() const { return terminal_; }
    // From now on the live lines are drawn (until then, as while asking the
    // question, a device's lines go out whole and nothing is redrawn).
    void Show();
    // The device's last word on its live line.
    void Finish(size_t device, const std::string& result);
    // Draws the live lines a last time and leaves them where they stand.
    void Close();

    // A whole line of `device`, and a redraw of its live line (the streams call these).
    void Line(size_t device, bool err, const std::string& text);
    void Status(size_t device, const std::string& text);

private:
    struct Device;
    // Mutex held.
    void Draw(bool force);
    void Clear();
    std::string LiveText(const Device& device) const;

    std::ostream& out_;
    std::ostream& err_;
    const bool terminal_;
    const bool json_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Device>> devices_;
    size_t width_ = 0;  // of the widest device name
    bool showing_ = false;
    size_t drawn_ = 0;  // live lines on the screen now
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace fw
