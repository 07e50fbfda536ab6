// The firmware file's signature checked as --signature, --trust,
// --require-signature and the settings file ask, before anything is sent (all platforms).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "image/signature.h"

namespace fw {

// Whether this run requires a trusted signature: --require-signature or the settings file.
bool SignatureRequired(const CliArgs& args);

// [Security] RequireSignature of the settings file: ZTFWLD.INI on Windows,
// $XDG_CONFIG_HOME/fwload/fwload.ini (~/.config/fwload/fwload.ini) on Linux.
bool RequireSignatureSetting();

// Checks the signature of `path` over `bytes` (the very bytes decoded) into
// `check`. kExitOk when the file may go out; kExitSignatureRefused after saying
// why when it may not (`refusing` false: only tells, for info).
// --signature, --trust and --require-signature come from `args`.
int CheckFileSignature(Voice& voice, const CliArgs& args, const std::string& path,
                       const std::vector<uint8_t>& bytes, SignatureCheck& check,
                       bool refusing = true);

// The same with the signature file already found (FindSignatureFile): empty
// for none, when `bytes` may be left empty.
int CheckFileSignatureAt(Voice& voice, const CliArgs& args, const std::string& path,
                         const std::string& signaturePath, const std::vector<uint8_t>& bytes,
                         SignatureCheck& check, bool refusing = true);

// {"status", "format", "path", "subject", "issuer", "fingerprint",
// "signingTime", "reason"}; what is not known is null.
nlohmann::ordered_json SignatureJson(const SignatureCheck& check);

// "[Security]" / "RequireSignature" of INI text; empty when not there.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key);

}  // namespace fw
