// PEM armour read into DER bytes (all platforms).
#include "image/pem_armour.h"

#include <algorithm>

namespace fw {
namespace {

// Turns PEM text into DER bytes in two steps: ReadPemBlocks pairs each BEGIN line with the next
// END line, and DecodeBase64 decodes what lies between. LooksLikePem is a cheap test on raw bytes
// that lets a caller choose between PEM and plain DER first. A block that fails is dropped without
// a report, so callers see a shorter list rather than an error. Nothing is kept between calls.
constexpr const char kBegin[] = "-----BEGIN ";
constexpr const char kEnd[] = "-----END ";
constexpr const char kDashes[] = "-----";

// '=' also gives -1 here; DecodeBase64 counts it as padding before it asks for a value.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The label of a "-----BEGIN LABEL-----" or "-----END LABEL-----" line starting at `at`;
// `next` is set past its dashes. False when the line is not one.
bool ReadLabel(const std::string& text, size_t at, const char* marker, std::string& label, size_t& next) {
    const std::string lead = marker;
    if (text.compare(at, lead.size(), lead) != 0) return false;
    const size_t start = at + lead.size();
    const size_t close = text.find(kDashes, start);
    const size_t lineEnd = text.find('\n', start);
    // Dashes found only on a later line do not close this one; otherwise a label could span lines.
    if (close == std::string::npos || (lineEnd != std::string::npos && lineEnd < close)) return false;
    label = text.substr(start, close - start);
    // sizeof counts the terminating NUL, hence the - 1: five dashes are skipped.
    next = close + sizeof kDashes - 1;
    return !label.empty();
}

}  // namespace

bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    uint32_t bits = 0;
    int count = 0, padding = 0;
    size_t symbols = 0;
    for (char c : text) {
        if (IsBlank(c)) continue;
        ++symbols;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = Base64Value(c);
        if (value < 0 || padding > 0) return false;  // nothing may follow the padding
        // At most 24 bits gather before the reset below: "TWFu" is 19, 22, 5, 46, giving 0x4D616E,
        // the bytes of "Man".
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (symbols % 4 != 0 || padding > 2) return false;
    if (padding == 0) return count == 0;
    // count symbols carry (count * 6) bits: 2 symbols one byte, 3 symbols two.
    if (count + padding != 4 || count < 2) return false;
    // "TQ==" gives 19 << 6 | 16 = 1232, and 1232 >> 4 = 77, 'M'. The low four bits are filler.
    if (count == 2) out.push_back(static_cast<uint8_t>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return true;
}

bool LooksLikePem(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size() && IsBlank(static_cast<char>(bytes[at]))) ++at;
    const std::string lead = kBegin;
    // `at` never passes the size, so the subtraction cannot wrap, and the length test keeps
    // std::equal inside the bytes.
    return bytes.size() - at >= lead.size() && std::equal(lead.begin(), lead.end(), bytes.begin() + static_cast<long>(at));
}

std::vector<PemBlock> ReadPemBlocks(const std::string& text) {
    std::vector<PemBlock> blocks;
    size_t at = 0;
    while ((at = text.find(kBegin, at)) != std::string::npos) {
        PemBlock block;
        size_t body = 0;
        if (!ReadLabel(text, at, kBegin, block.label, body)) {
            at += 1;
            continue;
        }
        const size_t end = text.find(kEnd, body);
        // With no END line ahead, no later BEGIN can be completed either, so the search stops.
        if (end == std::string::npos) break;
        std::string endLabel;
        size_t after = 0;
        // Set before the label test so that a mismatched END still moves the search forward.
        at = end + 1;
        if (!ReadLabel(text, end, kEnd, endLabel, after) || endLabel != block.label) continue;
        at = after;
        if (DecodeBase64(text.substr(body, end - body), block.der) && !block.der.empty())
            blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace fw
