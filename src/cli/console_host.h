// The host seam on a console: warnings, progress and the countdown on standard error (all platforms).
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/countdown.h"
#include "core/host.h"

namespace fw {

// Warnings become "Caption: text" lines. On a terminal the progress bar and
// the countdown redraw one line with a carriage return; elsewhere they are
// plain lines (every tenth percent, every countdown second) and no control
// character but the line feed is written. Once the countdown has reached 00
// while the scanner still stores, a line says so every 10 seconds.
class ConsoleHost final : public Host {
public:
    // `tick`: the countdown's second (tests shorten it).
    ConsoleHost(std::ostream& err, bool terminal,
                std::chrono::milliseconds tick = std::chrono::milliseconds(1000));

    void ShowWarning(const char* text, const char* caption, Owner owner = Owner::MainDialog,
                     bool taskModal = false) override;
    // A warning with the file (and line, when not 0) it is about and why:
    // "file:line: text (reason)", or one JSON event with those keys. Counted
    // and kept like any warning.
    void ShowExplainedWarning(const std::string& text, const std::string& caption, const std::string& file,
                              uint64_t line, const std::string& reason);
    void ShowProgress(int percent) override;
    // Counts the countdown down once a second while it is active and shows it.
    void PumpMessages() override;
    // Sleeps `ms`: a console has no window message to wake it. PumpMessages
    // itself never rests (the decode calls it once per line).
    void RestWhilePending(int ms) override;
    void SetBusyCursor() override {}
    void RestoreCursor() override {}

    // From now on progress is shown under `label`; an empty label hides it
    // (a file being loaded needs no bar of its own).
    void StartProgress(const std::string& label);
    // The countdown that PumpMessages counts down (none: null).
    void WatchCountdown(Countdown* countdown) { countdown_ = countdown; }
    // Ends a line the bar or the countdown left open.
    void EndLine();
    // How many warnings have been shown so far.
    int Warnings() const { return warnings_; }
    // The last warning as "Caption: text" (empty before the first).
    const std::string& LastWarning() const { return lastWarning_; }
    // Where the last warning's fault lies, when it was an explained one; empty otherwise.
    struct Place {
        std::string file;
        uint64_t line = 0;
        std::string reason;
    };
    const Place& LastPlace() const { return lastPlace_; }

    // Progress, the countdown and warnings as JSON lines ({"event": ...})
    // instead of text; only where the output is not a terminal.
    void UseJsonEvents(bool json) { json_ = json && !terminal_; }
    // No progress and no countdown (warnings still show).
    void BeQuiet(bool quiet) { quiet_ = quiet; }
    // Warnings wait from HoldWarnings until ReleaseWarnings shows them, so
    // that a line of the command line's own can come before them.
    void HoldWarnings() { holding_ = true; }
    void ReleaseWarnings();
    // A line of the command line's own, after any open bar.
    void Say(const std::string& text);
    bool Terminal() const { return terminal_; }
    bool JsonEvents() const { return json_; }

private:
    // A countdown line; `seconds` what is left of it.
    void ShowLine(const std::string& text, int seconds);

    std::ostream& err_;
    bool terminal_;
    std::string label_;
    int shownPercent_ = -1;
    enum class OpenLine { None, Bar, Countdown };
    OpenLine open_ = OpenLine::None;
    Countdown* countdown_ = nullptr;
    int warnings_ = 0;
    std::string lastWarning_;
    Place lastPlace_;
    bool holding_ = false;
    std::vector<std::pair<std::string, std::string>> held_;  // text, caption
    bool json_ = false;
    bool quiet_ = false;
    int secondsPastCountdown_ = 0;
    bool toldStopWaits_ = false;  // "stopping after the scanner has stored the firmware" shown
    std::chrono::milliseconds tickPeriod_;
    std::chrono::steady_clock::time_point nextTick_;
};

}  // namespace fw
