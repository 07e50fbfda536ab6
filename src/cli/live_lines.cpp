// What a many-device send shows while its workers run (all platforms).
#include "cli/live_lines.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "cli/terminal_text.h"

namespace fw {
namespace {

// Redraws at most this often; a device's own bar changes far more often.
constexpr std::chrono::milliseconds kDrawPeriod{100};
constexpr size_t kLiveWidth = 110;

// A device's stream: collects its characters into lines for LiveLines.
class DeviceBuffer final : public std::streambuf {
public:
    DeviceBuffer(LiveLines& lines, size_t device, bool err) : lines_(lines), device_(device), err_(err) {}

protected:
    int_type overflow(int_type ch) override {
        if (ch != traits_type::eof()) Put(static_cast<char>(ch));
        return ch == traits_type::eof() ? traits_type::not_eof(ch) : ch;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        for (std::streamsize i = 0; i < count; ++i) Put(text[i]);
        return count;
    }
    int sync() override {
        // A bar or a countdown is drawn without a line feed: it is the live line.
        if (err_ && !pending_.empty()) lines_.Status(device_, pending_);
        return 0;
    }

private:
    void Put(char c) {
        if (c == '\n') {
            lines_.Line(device_, err_, pending_);
            pending_.clear();
        } else if (c == '\r') {
            pending_.clear();  // the host redraws its line
        } else {
            pending_.push_back(c);
        }
    }

    LiveLines& lines_;
    size_t device_;
    bool err_;
    std::string pending_;
};

// A device's line names the device once: a line that names it again at its
// start ("0:3: fwload-cli: 0:3: the scanner is in use") loses the repeat.
std::string Unrepeated(const std::string& name, const std::string& text) {
    const std::string own = "fwload-cli: ";
    const size_t at = text.compare(0, own.size(), own) == 0 ? own.size() : 0;
    const std::string lead = name + ": ";
    if (text.compare(at, lead.size(), lead) != 0) return text;
    return text.substr(0, at) + text.substr(at + lead.size());
}

}  // namespace

struct LiveLines::Device {
    Device(LiveLines& lines, size_t number, std::string deviceName, std::string fileName)
        : name(std::move(deviceName)),
          file(std::move(fileName)),
          outBuffer(lines, number, false),
          errBuffer(lines, number, true),
          out(&outBuffer),
          err(&errBuffer) {}
    std::string name, file;
    std::string status = "waiting";
    std::string result;
    DeviceBuffer outBuffer, errBuffer;
    std::ostream out, err;
};

LiveLines::LiveLines(std::ostream& out, std::ostream& err, bool terminal, bool json)
    : out_(out), err_(err), terminal_(terminal && !json), json_(json) {}

LiveLines::~LiveLines() = default;

size_t LiveLines::Add(const std::string& device, const std::string& file) {
    std::lock_guard lock(mutex_);
    const std::string base = file.substr(file.find_last_of("/\\") == std::string::npos ? 0 : file.find_last_of("/\\") + 1);
    devices_.push_back(std::make_unique<Device>(*this, devices_.size(), device, base));
    width_ = std::max(width_, device.size());
    return devices_.size() - 1;
}

std::ostream& LiveLines::Out(size_t device) { return devices_.at(device)->out; }
std::ostream& LiveLines::Err(size_t device) { return devices_.at(device)->err; }

void LiveLines::Show() {
    std::lock_guard lock(mutex_);
    showing_ = terminal_;
    Draw(true);
}

void LiveLines::Finish(size_t device, const std::string& result) {
    std::lock_guard lock(mutex_);
    devices_.at(device)->result = result;
    Draw(true);
}

void LiveLines::Close() {
    std::lock_guard lock(mutex_);
    Draw(true);
    showing_ = false;
    drawn_ = 0;
}

void LiveLines::Line(size_t number, bool err, const std::string& text) {
    std::lock_guard lock(mutex_);
    Device& device = *devices_.at(number);
    std::ostream& target = err ? err_ : out_;
    if (json_) {
        const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text, nullptr, false);
        if (parsed.is_object()) {
            // The device first, as named; "device" stays the DEVICE object of docs/json.md.
            nlohmann::ordered_json object = {{"deviceName", device.name}};
            object.update(parsed);
            target << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
            target.flush();
            return;
        }
    }
    if (text.empty()) return;
    Clear();
    const std::string line = Unrepeated(device.name, text);
    target << device.name << ": " << line << '\n';
    target.flush();
    if (err) device.status = line;
    Draw(true);
}

void LiveLines::Status(size_t number, const std::string& text) {
    std::lock_guard lock(mutex_);
    devices_.at(number)->status = text;
    Draw(false);
}

std::string LiveLines::LiveText(const Device& device) const {
    std::string line = device.name + std::string(width_ - device.name.size() + 2, ' ') + device.file + "  " +
                       (device.result.empty() ? device.status : device.result);
    line = Printable(line);
    if (line.size() > kLiveWidth) line.resize(kLiveWidth);
    return line;
}

void LiveLines::Clear() {
    if (!showing_ || drawn_ == 0) return;
    // To the start of the first live line, and everything below it away.
    err_ << "\x1b[" << drawn_ << "F\x1b[J";
    err_.flush();
    drawn_ = 0;
}

void LiveLines::Draw(bool force) {
    if (!showing_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kDrawPeriod) return;
    lastDraw_ = now;
    Clear();
    for (const auto& device : devices_) err_ << LiveText(*device) << "\x1b[K\n";
    err_.flush();
    drawn_ = devices_.size();
}

}  // namespace fw
