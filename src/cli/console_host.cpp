// The host seam on a console (all platforms).
#include "cli/console_host.h"

#include <thread>

#include "core/countdown.h"

namespace fw {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kTickPeriod = std::chrono::seconds(1);
constexpr auto kPumpRest = std::chrono::microseconds(200);

}  // namespace

ConsoleHost::ConsoleHost(std::ostream& err, bool terminal)
    : err_(err), terminal_(terminal), nextTick_(std::chrono::steady_clock::now() + kTickPeriod) {}

void ConsoleHost::ShowWarning(const char* text, const char* caption, Owner, bool) {
    EndLine();
    ++warnings_;
    err_ << (caption ? caption : "") << ": " << (text ? text : "") << '\n';
    err_.flush();
}

void ConsoleHost::ShowProgress(int percent) {
    if (label_.empty()) return;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (terminal_) {
        if (percent == shownPercent_) return;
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
    if (countdown_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick_) {
            nextTick_ += kTickPeriod;
            if (nextTick_ <= now) nextTick_ = now + kTickPeriod;
            std::string text;
            if (TickCountdown(*countdown_, text)) ShowLine(text);
        }
    }
    if (rest_) std::this_thread::sleep_for(kPumpRest);
}

void ConsoleHost::StartProgress(const std::string& label) {
    EndLine();
    label_ = label;
    shownPercent_ = -1;
}

void ConsoleHost::EndLine() {
    if (open_ == OpenLine::None) return;
    err_ << '\n';
    err_.flush();
    open_ = OpenLine::None;
}

void ConsoleHost::ShowLine(const std::string& text) {
    if (terminal_) {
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
