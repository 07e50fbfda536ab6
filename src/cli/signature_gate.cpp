// The firmware file's signature checked before anything is sent (all platforms).
#include "cli/signature_gate.h"

#include <cctype>

#include "cli/facts_json.h"
#include "cli/terminal_text.h"

namespace fw {
namespace {

// Decides by its signature whether a firmware file may go out, describes the check as JSON, and
// picks single values out of INI text. CheckFileSignature finds the signature file and hands over
// to CheckFileSignatureAt, which reads the trusted signers, runs CheckSignature and turns the
// outcome into an exit code. The caller's SignatureCheck is filled in on refusal too, so
// SignatureJson can still report it.
nlohmann::ordered_json TextOrNullOf(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// Taking off \r lets lines with CRLF endings read like those with LF. Text of nothing but blanks
// gives an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool SameWord(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for the negative values a plain char can hold.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string NothingSent(const CliArgs& args) {
    return args.command == CliCommand::Send ? "; nothing was sent (--force does not change this)" : "";
}

}  // namespace

bool SignatureRequired(const CliArgs& args) { return args.requireSignature || RequireSignatureSetting(); }

// The first match wins, and names are compared without regard to case: "[security]" followed by
// "requiresignature = ON" gives "ON" for Security and RequireSignature.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
    bool inSection = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(at, end - at));
        // Moved on before any continue, or a skipped line would be read forever. After a last line
        // without a newline it is size + 1, which ends the loop.
        at = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without its closing bracket matches no section, so the keys below it are
            // ignored until the next header.
            inSection = close != std::string::npos && SameWord(Trim(line.substr(1, close - 1)), section);
            continue;
        }
        const size_t equals = line.find('=');
        // Only the first '=' splits the line, so "key = a=b" gives "a=b".
        if (inSection && equals != std::string::npos && SameWord(Trim(line.substr(0, equals)), key))
            return Trim(line.substr(equals + 1));
    }
    return {};
}

int CheckFileSignature(Voice& voice, const CliArgs& args, const std::string& path,
                       const std::vector<uint8_t>& bytes, SignatureCheck& check, bool refusing) {
    const std::string signaturePath = FindSignatureFile(path, args.signature.value_or(""));
    return CheckFileSignatureAt(voice, args, path, signaturePath, bytes, check, refusing);
}

int CheckFileSignatureAt(Voice& voice, const CliArgs& args, const std::string& path,
                         const std::string& signaturePath, const std::vector<uint8_t>& bytes,
                         SignatureCheck& check, bool refusing) {
    const bool required = SignatureRequired(args);
    std::vector<TrustedCert> trusted;
    // The trusted signers are read only when there is a signature to check.
    if (!signaturePath.empty()) {
        std::string error;
        trusted = ReadTrustedCerts({args.trust, DefaultTrustFolders()}, error);
        // Trusted signers that cannot be read make the check Untrusted without looking at the
        // signature. When refusing, this stops the file even if no signature is required.
        if (!error.empty()) {
            check = {};
            check.status = SignatureStatus::Untrusted;
            check.path = signaturePath;
            check.reason = "--trust " + error;
            if (!refusing) return kExitOk;
            return Fail(voice, kExitSignatureRefused, Printable(check.reason) + NothingSent(args));
        }
    }
    check = CheckSignature(bytes, path, signaturePath, trusted);
    if (!refusing || !SignatureRefuses(check, required)) return kExitOk;
    std::string why = Printable(check.reason);
    if (check.status == SignatureStatus::Unsigned) why += ", and a signature is required";
    return Fail(voice, kExitSignatureRefused,
                Printable(path) + ": refused: " + why + NothingSent(args));
}

nlohmann::ordered_json SignatureJson(const SignatureCheck& check) {
    const bool signer = check.signerKnown;
    // Signer fields are null unless the signer is known, and the reason is null once verified,
    // whatever text the check holds.
    return {{"status", SignatureStatusName(check.status)},
            {"format", TextOrNullOf(check.format)},
            {"path", check.path.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(AbsolutePath(check.path))},
            {"subject", signer ? TextOrNullOf(check.signer.subject) : nullptr},
            {"issuer", signer ? TextOrNullOf(check.signer.issuer) : nullptr},
            {"fingerprint", signer ? TextOrNullOf(check.signer.fingerprint) : nullptr},
            {"signingTime", signer ? TextOrNullOf(check.signer.signingTime) : nullptr},
            {"reason", check.status == SignatureStatus::Verified ? nlohmann::ordered_json(nullptr)
                                                                 : TextOrNullOf(check.reason)}};
}

}  // namespace fw
