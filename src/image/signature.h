// A firmware file's detached signature and the user's trusted signers: what was
// found, who signed, and whether the file may go out (all platforms).
// Verification is per platform: signature_openssl_posix.cpp (libcrypto),
// signature_crypt32_win32.cpp (CryptoAPI); the rest is portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw {

enum class SignatureStatus {
    Unsigned,     // no signature beside the file and none named
    Verified,     // signed over these very bytes by a trusted signer
    Bad,          // the signature does not match the file's bytes, or cannot be read
    Untrusted,    // a good signature whose signer no trusted certificate vouches for
    Expired,      // the signer's (or an issuer's) certificate has expired
    NotYetValid,  // the signer's (or an issuer's) certificate is not valid yet
    WrongUsage,   // the signer's certificate is not for signing code or data
    Unsupported,  // a signature this build cannot read (a .jcat file on Windows)
};

struct SignerFacts {
    std::string subject;      // "CN=Example Firmware Signing,O=Example"
    std::string issuer;
    std::string fingerprint;  // SHA-256 of the certificate's DER bytes, 64 lower-case hex digits
    std::string signingTime;  // "2026-12-17T22:48:39Z"; empty when the signature carries none
};

struct SignatureCheck {
    SignatureStatus status = SignatureStatus::Unsigned;
    std::string path;    // the signature file; empty when unsigned
    std::string format;  // "cms" (DER), "cms-pem", "jcat"; empty when unsigned
    bool signerKnown = false;
    SignerFacts signer;
    std::string reason;  // for people: why it is refused, or what was checked
};

// Where the trusted signers come from: --trust files, then the trust folders.
struct TrustSources {
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

// A trusted certificate as DER bytes and the file it came from.
struct TrustedCert {
    std::vector<uint8_t> der;
    std::string source;
};

// "verified", "unsigned", "bad", "untrusted", "expired", "not yet valid",
// "wrong usage", "unsupported": the JSON and history word.
const char* SignatureStatusName(SignatureStatus status);

// The signature file of `firmware`: `named` when given, else FILE.p7s, then
// FILE.jcat beside it; empty when there is none.
std::string FindSignatureFile(const std::string& firmware, const std::string& named);

// Every certificate of the --trust files and of the *.pem, *.crt, *.cer and
// *.der files in the trust folders (a folder that does not exist adds none).
// A --trust file that cannot be read or holds no certificate sets `error`.
std::vector<TrustedCert> ReadTrustedCerts(const TrustSources& sources, std::string& error);

// Checks the signature at `signaturePath` (empty: unsigned) over `content`, the
// very bytes of the firmware file `firmware` (whose name picks a .jcat item).
SignatureCheck CheckSignature(const std::vector<uint8_t>& content, const std::string& firmware,
                              const std::string& signaturePath, const std::vector<TrustedCert>& trusted);

// Whether the file must not go out: a signature that is present and not
// verified always; with `requireSignature` also an unsigned file.
bool SignatureRefuses(const SignatureCheck& check, bool requireSignature);

// One line for people: "signed by CN=... (issuer CN=..., SHA-256 ab12...)",
// "not signed", or the reason of a refusal.
std::string SignatureText(const SignatureCheck& check);

// The settings key that requires a signature: [Security] RequireSignature=ON,
// in ZTFWLD.INI for the dialog (and the command line on Windows).
inline constexpr const char* kSecuritySection = "Security";
inline constexpr const char* kRequireSignatureKey = "RequireSignature";
// "ON", "1", "YES" or "TRUE" in any letter case, blanks around it ignored.
bool SettingIsOn(const std::string& value);

// --- Platform parts ---

// The trust folders of this platform, in the order they are read: on Linux
// $XDG_CONFIG_HOME/fwload/trusted (~/.config/fwload/trusted); on Windows the
// "trusted" folder beside the program, then %PROGRAMDATA%\fwload\trusted.
std::vector<std::string> DefaultTrustFolders();

// The files of `folder` (names only, no sub-folders); none when it cannot be read.
std::vector<std::string> FilesInFolder(const std::string& folder);

// Verifies the detached CMS/PKCS#7 signature `signature` (DER) over `content`
// against `trusted`; fills status, signer and reason of `check`.
void VerifyDetachedCms(const std::vector<uint8_t>& content, const std::vector<uint8_t>& signature,
                       const std::vector<TrustedCert>& trusted, SignatureCheck& check);

// Whether this build reads .jcat files (their gzip layer): Linux through zlib;
// the Windows build does not, so as to need no library beyond the system's.
bool CanReadJcat();

// The gzip stream `packed` unpacked into `text`; false (with `error`) when it is
// no gzip stream, is cut short, or would exceed `limit` bytes.
bool Gunzip(const std::vector<uint8_t>& packed, size_t limit, std::string& text, std::string& error);

}  // namespace fw
