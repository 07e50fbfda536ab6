// PEM armour ("-----BEGIN PKCS7-----" ... base64 ... "-----END PKCS7-----") read
// into DER bytes, for signatures and trusted certificates (all platforms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw {

struct PemBlock {
    std::string label;  // "CERTIFICATE", "PKCS7", "CMS"
    std::vector<uint8_t> der;
};

// Whether `bytes` hold PEM text: "-----BEGIN " after optional blank lines.
bool LooksLikePem(const std::vector<uint8_t>& bytes);

// Every well-formed block of `text`, in order. Text between blocks is skipped;
// a block without its END line, with another label on its END line, or with
// anything but base64 and blanks inside (header lines included) is left out.
std::vector<PemBlock> ReadPemBlocks(const std::string& text);

// Standard base64 with '=' padding, blanks and line ends ignored; false for any
// other character, a bad length or bad padding.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out);

}  // namespace fw
