// Reads the simulated scanner's configuration text (all platforms).
#include "sim/sim_config.h"

#include <sstream>

#include "image/file_io.h"
#include "sim/number_text.h"

namespace fw {
namespace {

// Turns configuration text into a SimConfig, line by line. Tokenize splits a line at blanks, then
// ParseSimConfig sends it to ParseRule if it starts with an unquoted "on" and to ParseSetting
// otherwise. These rely on small parsers that return false on bad input, and the first bad line
// ends the whole parse with its number in the error. Settings that are not mentioned keep the
// defaults of SimConfig. LoadSimConfigFile does the same for text read from a file.
struct Token {
    std::string text;
    // Set if some part of the token was quoted: ParseBytes then takes it as plain text, and a
    // quoted "on" or "=" loses its special meaning.
    bool quoted = false;
};

// Splits a line at blanks; "..." may sit anywhere in a token and keeps blanks,
// with \\ \" \0 \n and \xNN escapes. '#' outside quotes starts a comment.
bool Tokenize(const std::string& line, std::vector<Token>& out, std::string& error) {
    Token current;
    bool inToken = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '#') break;
        // The carriage return counts as a blank, so files with CRLF line ends parse the same way.
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inToken) out.push_back(current);
            current = Token{};
            inToken = false;
            continue;
        }
        // Set before the quote is examined, so that "" yields a token with empty text instead of
        // none.
        inToken = true;
        if (c != '"') {
            current.text += c;
            continue;
        }
        current.quoted = true;
        // Starts behind the opening quote and stops on the closing one, which the outer loop then
        // steps over. The token goes on after it, so product="A B" becomes the single token
        // product=A B.
        for (++i;; ++i) {
            if (i >= line.size()) {
                error = "unterminated quote";
                return false;
            }
            char q = line[i];
            if (q == '"') break;
            if (q != '\\') {
                current.text += q;
                continue;
            }
            if (++i >= line.size()) {
                error = "escape at end of line";
                return false;
            }
            char e = line[i];
            if (e == '0') {
                current.text += '\0';
            } else if (e == 'n') {
                current.text += '\n';
            } else if (e == 'x') {
                // At the end of a line substr returns fewer than two characters, which the size
                // test refuses. Checking the digits first also means that stoi cannot throw.
                std::string hex = line.substr(i + 1, 2);
                if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                    error = "bad \\x escape";
                    return false;
                }
                current.text += static_cast<char>(std::stoi(hex, nullptr, 16));
                // Moves to the second digit; the loop's own increment then passes it.
                i += 2;
            } else {
                current.text += e;
            }
        }
    }
    if (inToken) out.push_back(current);
    return true;
}

// Since max has 32 bits, a number held to it survives the narrowing. On failure the caller's value
// is untouched.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value) {
    uint64_t v = 0;
    if (!ParseNumberText(text, max, v)) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool ParseByte(const std::string& text, uint8_t& value) {
    uint32_t v = 0;
    if (!ParseNumber(text, 0xFF, v)) return false;
    value = static_cast<uint8_t>(v);
    return true;
}

bool ParseMs(const std::string& text, int& value) {
    uint32_t v = 0;
    // The limit is one hour in milliseconds, which fits an int.
    if (!ParseNumber(text, 3600000, v)) return false;
    value = static_cast<int>(v);
    return true;
}

// Only these exact lower-case words are taken; another spelling is refused instead of being read
// as false.
bool ParseBool(const std::string& text, bool& value) {
    if (text == "yes" || text == "on" || text == "true" || text == "1") {
        value = true;
    } else if (text == "no" || text == "off" || text == "false" || text == "0") {
        value = false;
    } else {
        return false;
    }
    return true;
}

// A byte string: one quoted text, or hex: followed by hex digits (blanks allowed).
bool ParseBytes(const std::vector<Token>& tokens, size_t first, std::vector<uint8_t>& out) {
    if (first >= tokens.size()) return false;
    if (tokens[first].quoted) {
        // Quoted text must be the only token, so nothing after it is silently ignored.
        if (first + 1 != tokens.size()) return false;
        out.assign(tokens[first].text.begin(), tokens[first].text.end());
        return true;
    }
    std::string digits;
    // Joining the tokens first lets blanks fall anywhere: "hex: 01 0 2" becomes "hex:0102" and
    // gives the bytes 01 02.
    for (size_t i = first; i < tokens.size(); ++i) digits += tokens[i].text;
    if (digits.rfind("hex:", 0) != 0) return false;
    digits = digits.substr(4);
    // Two digits make a byte, so an odd count is refused. "hex:" alone passes and gives an empty
    // byte string.
    if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// Pads a text with blanks to its field width; longer texts are refused.
// The version read carries at most 24 bytes: its last 4-byte field starts at 20.
constexpr uint32_t kLastVersionField = 20;

// "ID:OFFSET" pairs, each a buffer ID and the offset of its version field in
// the version read; the list replaces the default map.
bool ParseVersionFields(const std::vector<Token>& tokens, size_t first, std::map<uint8_t, size_t>& out) {
    // Collected apart from out, so that a bad pair leaves the existing map as it was.
    std::map<uint8_t, size_t> fields;
    for (size_t i = first; i < tokens.size(); ++i) {
        const std::string& pair = tokens[i].text;
        const size_t colon = pair.find(':');
        uint8_t id = 0;
        uint32_t offset = 0;
        // "2:8" puts the field of buffer ID 2 at offset 8. emplace reports an ID that is already
        // there, so a list naming the same ID twice is refused instead of one entry winning.
        if (colon == std::string::npos || !ParseByte(pair.substr(0, colon), id) ||
            !ParseNumber(pair.substr(colon + 1), kLastVersionField, offset) || !fields.emplace(id, offset).second)
            return false;
    }
    if (fields.empty()) return false;
    out = std::move(fields);
    return true;
}

// Pads with blanks to the fixed width: "AB" in a width of 4 becomes "AB" and two blanks. A longer
// text is refused, not cut, so a typing mistake shows up.
bool Field(const std::string& text, size_t width, std::string& out) {
    if (text.size() > width) return false;
    out = text + std::string(width - text.size(), ' ');
    return true;
}

// "A:T" followed by type=, vendor=, product=, revision=.
bool ParseDevice(const std::vector<Token>& tokens, size_t first, SimDevice& device) {
    if (first >= tokens.size()) return false;
    const std::string& where = tokens[first].text;
    size_t colon = where.find(':');
    if (colon == std::string::npos) return false;
    // The target ID is held to 0-7, while the adapter may use the full byte.
    uint32_t target = 0;
    if (!ParseByte(where.substr(0, colon), device.adapter) || !ParseNumber(where.substr(colon + 1), 7, target))
        return false;
    device.target = static_cast<uint8_t>(target);
    for (size_t i = first + 1; i < tokens.size(); ++i) {
        const std::string& t = tokens[i].text;
        // Only the first '=' separates, so a value may contain more of them.
        size_t eq = t.find('=');
        if (eq == std::string::npos) return false;
        std::string key = t.substr(0, eq), value = t.substr(eq + 1);
        // The widths 8, 16 and 4 are those of the vendor, product and revision fields in standard
        // INQUIRY data. An unknown key falls through to false and refuses the device.
        bool ok = key == "type"       ? ParseByte(value, device.type)
                  : key == "vendor"   ? Field(value, 8, device.vendor)
                  : key == "product"  ? Field(value, 16, device.product)
                  : key == "revision" ? Field(value, 4, device.revision)
                                      : false;
        if (!ok) return false;
    }
    return true;
}

// "1-3,5" → {1,3},{5,5}
bool ParseTimes(const std::string& text, std::vector<std::pair<uint32_t, uint32_t>>& out) {
    std::stringstream list(text);
    std::string part;
    while (std::getline(list, part, ',')) {
        size_t dash = part.find('-');
        uint32_t lo = 0, hi = 0;
        if (dash == std::string::npos) {
            if (!ParseNumber(part, UINT32_MAX, lo)) return false;
            // A single number is a range of one, so the rule matching needs only one form.
            hi = lo;
        } else if (!ParseNumber(part.substr(0, dash), UINT32_MAX, lo) ||
                   !ParseNumber(part.substr(dash + 1), UINT32_MAX, hi) || hi < lo) {
            return false;
        }
        // Occurrences are counted from 1; a range starting at 0 is refused.
        if (lo == 0) return false;
        out.emplace_back(lo, hi);
    }
    return !out.empty();
}

// "KK/AA/QQ" in hexadecimal
bool ParseSense(const std::string& text, SimAction& action) {
    std::stringstream parts(text);
    std::string piece;
    uint8_t* fields[3] = {&action.key, &action.asc, &action.ascq};
    for (uint8_t* field : fields) {
        // The prefix makes the parts hexadecimal without the user writing it: "3/11/00" sets the
        // key to 3, asc to 0x11 and ascq to 0.
        if (!std::getline(parts, piece, '/') || !ParseByte("0x" + piece, *field)) return false;
    }
    if (std::getline(parts, piece)) return false;
    // The sense key is a 4-bit field in the sense data, so 15 is its largest value.
    if (action.key > 15) return false;
    // Set last, so only a complete sense triple turns the answer into a CHECK CONDITION.
    action.check = true;
    return true;
}

bool ParseEvent(const std::string& name, SimEvent& event) {
    static const std::pair<const char*, SimEvent> kEvents[] = {
        {"inquiry", SimEvent::Inquiry},       {"tur", SimEvent::TestUnitReady},
        {"set_window", SimEvent::SetWindow},  {"write_buffer", SimEvent::WriteBuffer},
        {"commit", SimEvent::Commit},         {"read_versions", SimEvent::ReadVersions},
        {"scsi", SimEvent::AnyScsi},          {"frame", SimEvent::Frame},
        {"enq", SimEvent::Enq},               {"nop", SimEvent::Nop},
    };
    for (const auto& [text, value] : kEvents) {
        if (name == text) {
            event = value;
            return true;
        }
    }
    return false;
}

// Sets one condition of a rule. The keys "times" and "offset" come first because their values do
// not fit the single byte that the remaining filters share.
bool ParseFilter(const std::string& key, const std::string& value, SimRule& rule) {
    uint8_t byte = 0;
    uint32_t number = 0;
    if (key == "times") return ParseTimes(value, rule.times);
    if (key == "offset") {
        // Limited to 24 bits, the width of the buffer offset in a WRITE BUFFER command.
        if (!ParseNumber(value, 0xFFFFFF, number)) return false;
        rule.offset = number;
        return true;
    }
    if (!ParseByte(value, byte)) return false;
    if (key == "adapter") rule.adapter = byte;
    else if (key == "target") rule.target = byte;
    else if (key == "id") rule.bufferId = byte;
    else if (key == "cmd") rule.command = byte;
    else if (key == "alloc") rule.allocation = byte;
    else return false;
    return true;
}

// Adds one word to the action. The words of a rule build up in the same SimAction, so "busy
// delay=200" sets both the target status and the delay. If a word sets a field again, the later
// one wins.
bool ParseAction(const std::string& word, SimAction& action) {
    size_t eq = word.find('=');
    std::string key = word.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    uint8_t byte = 0;
    uint32_t number = 0;
    // Words without '=' are switches and never reach the value parsers; "good" changes nothing and
    // serves to write a rule that leaves the answer normal.
    if (eq == std::string::npos) {
        if (key == "good") return true;
        if (key == "busy") action.targetStatus = 0x08;
        else if (key == "nodevice") action.aspiStatus = 0x82;
        else if (key == "hang") action.hang = true;
        else if (key == "drop") action.drop = true;
        else if (key == "garble") action.garble = true;
        else if (key == "eom") action.senseFlags |= 0x40;
        else if (key == "ili") action.senseFlags |= 0x20;
        else if (key == "silent") action.silent = true;
        else if (key == "nostx") action.noStx = true;
        else if (key == "exit") action.exitAfter = true;
        else return false;
        return true;
    }
    if (key == "check") return ParseSense(value, action);
    if (key == "delay") return ParseMs(value, action.delayMs);
    // "split=5:100" sends the first 5 bytes, pauses 100 ms and then sends the rest.
    if (key == "split") {
        size_t colon = value.find(':');
        if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), 0xFFFF, number)) return false;
        action.splitAt = number;
        return ParseMs(value.substr(colon + 1), action.splitPauseMs);
    }
    if (key == "length") {
        // The limit matches the 16-bit length field of a reply frame.
        if (!ParseNumber(value, 0xFFFF, number)) return false;
        action.payloadLength = static_cast<uint16_t>(number);
        return true;
    }
    if (!ParseByte(value, byte)) return false;
    if (key == "aspi") action.aspiStatus = byte;
    else if (key == "status") {
        // one word for the target status of a SCSI answer and the status of a serial reply
        action.targetStatus = byte;
        action.replyStatus = byte;
    } else if (key == "ack") action.ackByte = byte;
    else return false;
    return true;
}

// on EVENT [filter=value ...] -> ACTION [ACTION ...]
bool ParseRule(const std::vector<Token>& tokens, SimRule& rule, std::string& error) {
    if (tokens.size() < 2 || !ParseEvent(tokens[1].text, rule.event)) {
        error = "unknown event";
        return false;
    }
    size_t i = 2;
    // Filters run up to the arrow; if there is none, the loop ends at the last token and the test
    // below reports it.
    for (; i < tokens.size() && tokens[i].text != "->"; ++i) {
        const std::string& t = tokens[i].text;
        size_t eq = t.find('=');
        if (eq == std::string::npos || !ParseFilter(t.substr(0, eq), t.substr(eq + 1), rule)) {
            error = "bad filter '" + t + "'";
            return false;
        }
    }
    // An arrow with nothing after it is refused as well, so a rule has at least one action word.
    if (i >= tokens.size() || i + 1 >= tokens.size()) {
        error = "missing '-> action'";
        return false;
    }
    for (++i; i < tokens.size(); ++i) {
        if (!ParseAction(tokens[i].text, rule.action)) {
            error = "bad action '" + tokens[i].text + "'";
            return false;
        }
    }
    return true;
}

bool ParseSetting(const std::string& key, const std::vector<Token>& tokens, size_t first, SimConfig& config,
                  bool& devicesGiven) {
    const std::string value = first < tokens.size() ? tokens[first].text : "";
    // True for exactly one value token; the settings below the list-like ones need it, so
    // "adapters = 2 3" is refused.
    bool single = first + 1 == tokens.size();
    if (key == "device") {
        SimDevice device;
        if (!ParseDevice(tokens, first, device)) return false;
        // The first device line replaces the default devices and later ones add to the list. It is
        // cleared only after the line has parsed.
        if (!devicesGiven) config.devices.clear();
        devicesGiven = true;
        config.devices.push_back(device);
        return true;
    }
    if (key == "unit_versions") return ParseBytes(tokens, first, config.unitVersions);
    if (key == "serial_version_payload") return ParseBytes(tokens, first, config.serialVersionPayload);
    if (key == "scsi_version_fields") return ParseVersionFields(tokens, first, config.scsiVersionFields);
    if (!single) return false;
    if (key == "support_status") return ParseByte(value, config.supportStatus);
    if (key == "adapters") return ParseByte(value, config.adapterCount);
    if (key == "completion_delay_ms") return ParseMs(value, config.completionDelayMs);
    if (key == "commit_delay_ms") return ParseMs(value, config.commitDelayMs);
    if (key == "abort_delay_ms") return ParseMs(value, config.abortDelayMs);
    if (key == "serial_pacing") return ParseBool(value, config.serialPacing);
    if (key == "serial_cts") return ParseBool(value, config.ctsRaised);
    if (key == "exit_after_download") return ParseBool(value, config.exitAfterDownload);
    if (key == "versions_follow_store") return ParseBool(value, config.versionsFollowStore);
    if (key == "serial_mecha_unit") return ParseByte(value, config.serialMechaUnit);
    return false;
}

}  // namespace

std::optional<SimConfig> ParseSimConfig(const std::string& text, std::string& error) {
    SimConfig config;
    bool devicesGiven = false;
    std::stringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::vector<Token> tokens;
        std::string why;
        bool ok = Tokenize(line, tokens, why);
        // Blank lines and lines holding only a comment give no tokens, but they were counted, so
        // reported line numbers match the text.
        if (ok && tokens.empty()) continue;
        if (ok && tokens[0].text == "on" && !tokens[0].quoted) {
            SimRule rule;
            ok = ParseRule(tokens, rule, why);
            if (ok) config.rules.push_back(rule);
        } else if (ok) {
            // "key = value", also written "key=value" or "key= value"
            std::string key = tokens[0].text;
            size_t first = 1;
            size_t eq = key.find('=');
            if (eq != std::string::npos) {
                std::string rest = key.substr(eq + 1);
                key = key.substr(0, eq);
                if (!rest.empty()) {
                    // For "key=value" the rest takes the key's place as token 0 and keeps the
                    // quoted mark, so name="A B" still reads as text. For "key= value" the rest is
                    // empty and the value starts at token 1.
                    tokens[0] = Token{rest, tokens[0].quoted};
                    first = 0;
                }
            } else if (tokens.size() > 1 && tokens[1].text == "=" && !tokens[1].quoted) {
                first = 2;
            } else {
                // Without a separator there is no value, so first points past the end and the line
                // fails below. "key =value" ends here too, because its second token is not a lone
                // "=".
                first = tokens.size();
            }
            ok = first < tokens.size() && ParseSetting(key, tokens, first, config, devicesGiven);
            if (!ok) why = "bad setting '" + key + "'";
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        }
    }
    return config;
}

// A read failure names the path, while a parse failure carries only the line number and reason
// from ParseSimConfig.
std::optional<SimConfig> LoadSimConfigFile(const std::string& path, std::string& error) {
    // Opened without waiting and refused unless a regular file of sane size, so
    // a FIFO, /dev/zero or a folder never stalls or feeds the simulator.
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadRegularFile(path, kMaxSimConfigBytes, bytes, why)) {
        error = "cannot read " + path + ": " + why;
        return std::nullopt;
    }
    return ParseSimConfig(std::string(bytes.begin(), bytes.end()), error);
}

}  // namespace fw
