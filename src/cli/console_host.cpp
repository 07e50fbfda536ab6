// The host seam on a console (all platforms).
#include "cli/console_host.h"

#include <thread>

#include "cli/facts_json.h"
#include "cli/image_report.h"
#include "cli/terminal_text.h"
#include "core/countdown.h"
#include "core/interrupt.h"

namespace fw {
namespace {

// Writes warnings, notes, progress and the countdown to one stream, as JSON lines, as a redrawn
// terminal line, or as plain log lines. On a terminal the bar and the countdown leave their line
// unfinished, and open_ remembers which of them did, so that other output first ends it through
// EndLine. PumpMessages has to be called repeatedly while a request runs, since the countdown
// moves only there.
constexpr int kBarWidth = 30;
// Counted in ticks of PumpMessages, so these are seconds only when the tick period is one second.
constexpr int kStillWaitingSeconds = 10;

}  // namespace

ConsoleHost::ConsoleHost(std::ostream& err, bool terminal, std::chrono::milliseconds tick)
    : err_(err), terminal_(terminal), tickPeriod_(tick), nextTick_(std::chrono::steady_clock::now() + tick) {}

void ConsoleHost::ShowWarning(const char* text, const char* caption, Owner, bool) {
    // Held warnings are neither counted nor remembered as the last one until they are released.
    if (holding_) {
        held_.emplace_back(text ? text : "", caption ? caption : "");
        return;
    }
    EndLine();
    ++warnings_;
    lastWarning_ = std::string(caption ? caption : "") + ": " + (text ? text : "");
    lastPlace_ = {};
    if (json_)
        err_ << JsonLine(MessageEventJson(caption ? caption : "", text ? text : "")) << '\n';
    else
        err_ << Printable(lastWarning_) << '\n';
    err_.flush();
}

void ConsoleHost::ShowExplainedWarning(const std::string& text, const std::string& caption,
                                       const std::string& file, uint64_t line, const std::string& reason) {
    EndLine();
    ++warnings_;
    lastWarning_ = caption + ": " + text;
    lastPlace_ = {file, line, reason};
    if (json_) {
        err_ << JsonLine(MessageEventJson(caption, text, file, line, reason)) << '\n';
    } else {
        const std::string place = line > 0 ? file + ":" + std::to_string(line) : file;
        err_ << Printable(place + ": " + text + (reason.empty() ? "" : " (" + reason + ")")) << '\n';
    }
    err_.flush();
}

void ConsoleHost::ReleaseWarnings() {
    holding_ = false;
    // holding_ must be cleared first, or ShowWarning would queue each one again. The exchange
    // empties held_ before the loop, so nothing is shown twice.
    for (const auto& [text, caption] : std::exchange(held_, {})) ShowWarning(text.c_str(), caption.c_str());
}

void ConsoleHost::ShowProgress(int percent) {
    if (label_.empty() || quiet_) return;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (json_) {
        // Integer division makes -1 / 10 equal 0, so without the second test the first report,
        // such as 0 or 7, would be dropped as already shown.
        if (percent / 10 == shownPercent_ / 10 && shownPercent_ >= 0) return;
        err_ << JsonLine(ProgressEventJson(label_, percent)) << '\n';
        err_.flush();
    } else if (terminal_) {
        if (percent == shownPercent_) return;
        // Rounds down: 50 fills 15 of 30 places, 99 fills 29, and only 100 fills the bar.
        const int filled = percent * kBarWidth / 100;
        std::string bar = "\r" + label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] ";
        bar += std::to_string(percent) + "%";
        if (open_ == OpenLine::Countdown) EndLine();
        err_ << bar;
        err_.flush();
        open_ = OpenLine::Bar;
    } else {
        // One line per tenth, so a log shows the transfer moving without a line per block.
        if (percent / 10 == shownPercent_ / 10 && shownPercent_ >= 0) return;
        err_ << label_ << ' ' << percent << "%\n";
        err_.flush();
    }
    shownPercent_ = percent;
}

void ConsoleHost::PumpMessages() {
    // A stop during the final request waits for it: say so once, at once.
    if (countdown_ && countdown_->active == 1 && InterruptRequested() && !toldStopWaits_) {
        // Set before the line is shown and not cleared here, so later pumps stay silent about it.
        toldStopWaits_ = true;
        ShowLine("stopping after the scanner has stored the firmware", countdown_->seconds);
    }
    if (countdown_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick_) {
            nextTick_ += tickPeriod_;
            // Adding a whole period keeps the beat steady despite late calls. After a long stall
            // the missed ticks are skipped: with a 1 s period, due at 10.0 and called at 13.4, the
            // next is 14.4 rather than a burst.
            if (nextTick_ <= now) nextTick_ = now + tickPeriod_;
            std::string text;
            if (TickCountdown(*countdown_, text)) {
                ShowLine(text, countdown_->seconds);
            } else if (countdown_->active == 1) {
                // The countdown is only an estimate; the request has not ended yet.
                if (++secondsPastCountdown_ % kStillWaitingSeconds == 0)
                    ShowLine("still waiting for the scanner to store the firmware (" +
                             std::to_string(secondsPastCountdown_) + " s after the countdown)",
                             0);
            }
        }
        // A later countdown starts its overtime from zero.
        if (countdown_->active != 1) secondsPastCountdown_ = 0;
    }
}

void ConsoleHost::RestWhilePending(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ConsoleHost::StartProgress(const std::string& label) {
    EndLine();
    label_ = label;
    // -1 means nothing shown yet, so even a first 0 percent is drawn.
    shownPercent_ = -1;
}

void ConsoleHost::EndLine() {
    // Only terminal output sets open_, so logs and JSON get no stray blank lines.
    if (open_ == OpenLine::None) return;
    err_ << '\n';
    err_.flush();
    open_ = OpenLine::None;
}

void ConsoleHost::Say(const std::string& text) {
    EndLine();
    if (json_)
        err_ << JsonLine(NoteEventJson(text)) << '\n';
    else
        err_ << Printable(text) << '\n';
    err_.flush();
}

void ConsoleHost::ShowLine(const std::string& text, int seconds) {
    if (quiet_) return;
    if (json_) {
        err_ << JsonLine(CountdownEventJson(text, seconds)) << '\n';
        err_.flush();
    } else if (terminal_) {
        // A countdown already on the line is overwritten, but a bar is ended first so that its
        // last state stays visible.
        if (open_ == OpenLine::Bar) EndLine();
        // The countdown overwrites itself; the blanks clear a longer text before it.
        err_ << '\r' << text << "    ";
        err_.flush();
        open_ = OpenLine::Countdown;
    } else {
        err_ << text << '\n';
        err_.flush();
    }
}

}  // namespace fw
