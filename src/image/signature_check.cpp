// Which signature belongs to a firmware file, the trusted signers, and whether
// the file may go out (all platforms; verification in signature_*_{posix,win32}.cpp).
#include <cctype>
#include <filesystem>
#include <system_error>

#include "image/file_io.h"
#include "image/file_settings.h"
#include "image/jcat_file.h"
#include "image/pem_armour.h"
#include "image/signature.h"

namespace fw {
namespace {

// Signatures and certificates are a few kilobytes; anything far larger is no signature.
constexpr uint64_t kSignatureLimit = 1 << 20;
// Bounds the unpacked text separately, because a small gzip stream can grow far beyond the limit
// on the file itself.
constexpr size_t kUnpackedJcatLimit = 4 << 20;

// The error_code overload answers false for a missing or unreachable path instead of throwing.
bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

std::string FileName(const std::string& path) {
    std::string folder, name;
    SplitPath(path, &folder, &name);
    return name;
}

bool IsCertificateFile(const std::string& name) {
    return HasEnding(name, ".pem") || HasEnding(name, ".crt") || HasEnding(name, ".cer") || HasEnding(name, ".der");
}

// The certificates of one file: every CERTIFICATE block of PEM text, or the file as one DER certificate.
std::vector<TrustedCert> CertsOf(const std::string& path, std::string& error) {
    // An empty result always comes with `error` set, by the failed read or by the last test, so
    // callers need only test for empty.
    std::vector<uint8_t> bytes;
    std::vector<TrustedCert> certs;
    if (!ReadRegularFile(path, kSignatureLimit, bytes, error)) return certs;
    if (LooksLikePem(bytes)) {
        for (auto& block : ReadPemBlocks(std::string(bytes.begin(), bytes.end())))
            if (block.label == "CERTIFICATE" || block.label == "TRUSTED CERTIFICATE")
                certs.push_back({std::move(block.der), path});
    } else if (!bytes.empty() && bytes[0] == 0x30) {
        // 0x30 is the DER SEQUENCE tag that opens an X.509 certificate. Only this byte is looked
        // at here; the rest is passed on unparsed.
        certs.push_back({std::move(bytes), path});
    }
    if (certs.empty()) error = "it holds no certificate (PEM or DER)";
    return certs;
}

void Refuse(SignatureCheck& check, SignatureStatus status, const std::string& reason) {
    check.status = status;
    check.reason = reason;
}

// The DER signatures of a .jcat file: its PKCS#7 blobs for this firmware.
bool JcatSignatures(const std::vector<uint8_t>& packed, const std::string& firmware,
                    std::vector<std::vector<uint8_t>>& signatures, std::string& error) {
    // Unpacks in layers: gzip to JSON, JSON to PEM strings, PEM to DER. Entries are looked up by
    // the firmware's file name without its folder.
    std::string json;
    if (!Gunzip(packed, kUnpackedJcatLimit, json, error)) return false;
    std::vector<std::string> pems;
    if (!ReadJcatSignatures(json, FileName(firmware), pems, error)) return false;
    for (const auto& pem : pems)
        for (auto& block : ReadPemBlocks(pem))
            if (block.label == "PKCS7" || block.label == "CMS") signatures.push_back(std::move(block.der));
    // One readable blob is enough; those that fail to decode are passed over as long as another
    // remains.
    if (signatures.empty()) error = "its PKCS#7 entries cannot be read";
    return !signatures.empty();
}

}  // namespace

const char* SignatureStatusName(SignatureStatus status) {
    switch (status) {
        case SignatureStatus::Unsigned: return "unsigned";
        case SignatureStatus::Verified: return "verified";
        case SignatureStatus::Bad: return "bad";
        case SignatureStatus::Untrusted: return "untrusted";
        case SignatureStatus::Expired: return "expired";
        case SignatureStatus::NotYetValid: return "not yet valid";
        case SignatureStatus::WrongUsage: return "wrong usage";
        case SignatureStatus::Unsupported: return "unsupported";
    }
    // Reached only by a value outside the enum, which is then named like a refusal.
    return "bad";
}

std::string FindSignatureFile(const std::string& firmware, const std::string& named) {
    // A named file is returned without looking whether it exists, so a wrong name ends as Bad in
    // CheckSignature and not as unsigned.
    if (!named.empty()) return named;
    for (const char* ending : {".p7s", ".jcat"})
        if (IsRegularFile(firmware + ending)) return firmware + ending;
    return {};
}

std::vector<TrustedCert> ReadTrustedCerts(const TrustSources& sources, std::string& error) {
    std::vector<TrustedCert> trusted;
    for (const auto& file : sources.files) {
        std::string why;
        auto certs = CertsOf(file, why);
        if (certs.empty()) {
            error = file + ": " + why;
            // One unusable file given by name drops the signers already collected. The caller must
            // look at `error`, since an empty list is also the normal result when no source holds
            // a certificate.
            return {};
        }
        for (auto& cert : certs) trusted.push_back(std::move(cert));
    }
    // A file of the trust folder that is no certificate is not a signer: passed over.
    for (const auto& folder : sources.folders)
        for (const auto& name : FilesInFolder(folder)) {
            if (!IsCertificateFile(name)) continue;
            std::string why;
            // `why` is discarded: unlike a file given by name, an unreadable one in a folder does
            // not stop the rest.
            for (auto& cert : CertsOf(folder + "/" + name, why)) trusted.push_back(std::move(cert));
        }
    return trusted;
}

SignatureCheck CheckSignature(const std::vector<uint8_t>& content, const std::string& firmware,
                              const std::string& signaturePath, const std::vector<TrustedCert>& trusted) {
    SignatureCheck check;
    if (signaturePath.empty()) {
        // The status stays at its default, Unsigned, so whether the file may go out depends on
        // requireSignature alone.
        check.reason = "not signed (no FILE.p7s or FILE.jcat beside it)";
        return check;
    }
    check.path = signaturePath;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadRegularFile(signaturePath, kSignatureLimit, bytes, error)) {
        // The content was never seen, so "cms" is only the default format here.
        check.format = "cms";
        Refuse(check, SignatureStatus::Bad, signaturePath + ": the signature cannot be read: " + error);
        return check;
    }
    std::vector<std::vector<uint8_t>> signatures;
    // 1F 8B are the gzip magic bytes, so a .jcat is recognised under another name too. The size
    // test must come first, as the file may be empty.
    const bool gzip = bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
    if (gzip || HasEnding(signaturePath, ".jcat")) {
        check.format = "jcat";
        if (!CanReadJcat()) {
            // Unsupported is not Unsigned: SignatureRefuses stops the file even when no signature
            // is required.
            Refuse(check, SignatureStatus::Unsupported,
                   signaturePath + ": this build reads no .jcat files; name the file's .p7s signature with --signature");
            return check;
        }
        if (!JcatSignatures(bytes, firmware, signatures, error)) {
            Refuse(check, SignatureStatus::Bad, signaturePath + ": " + error);
            return check;
        }
    } else if (LooksLikePem(bytes)) {
        check.format = "cms-pem";
        for (auto& block : ReadPemBlocks(std::string(bytes.begin(), bytes.end())))
            if (block.label == "PKCS7" || block.label == "CMS") signatures.push_back(std::move(block.der));
        if (signatures.empty()) {
            Refuse(check, SignatureStatus::Bad, signaturePath + ": no PKCS7 or CMS block in its PEM text");
            return check;
        }
    } else {
        check.format = "cms";
        // Whatever is neither gzip, .jcat nor PEM is taken for DER as it stands; VerifyDetachedCms
        // has to judge it. `bytes` is moved from and must not be used after this.
        signatures.push_back(std::move(bytes));
    }
    // Several entries (a .jcat signed by more than one signer): the first that
    // verifies counts; when none does, the first one's reason is told.
    SignatureCheck first;
    // The list holds at least one entry here, since every branch above either adds one or returns.
    // A new branch must keep to that: with an empty list `first` would be returned with its
    // default status, Unsigned, and a signature that was present would count as none.
    for (size_t i = 0; i < signatures.size(); ++i) {
        // Each attempt starts from a fresh copy with path and format filled in, so the signer or
        // reason of a failed entry cannot leak into the next.
        SignatureCheck attempt = check;
        VerifyDetachedCms(content, signatures[i], trusted, attempt);
        if (attempt.status == SignatureStatus::Verified) return attempt;
        if (i == 0) first = attempt;
    }
    return first;
}

bool SettingIsOn(const std::string& value) {
    const size_t first = value.find_first_not_of(" \t");
    const size_t last = value.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    // " on\r\n" has first = 1 and last = 2, giving "on". For a lone line end first is 0 and last
    // is npos, so the length wraps to 0 and the word is empty, which is not ON.
    std::string word = value.substr(first, last - first + 1);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word == "ON" || word == "1" || word == "YES" || word == "TRUE";
}

bool SignatureRefuses(const SignatureCheck& check, bool requireSignature) {
    if (check.status == SignatureStatus::Verified) return false;
    // The setting matters only for Unsigned. An expired or untrusted signature refuses the file
    // even with requireSignature off, where the same file without a signature would pass.
    return check.status != SignatureStatus::Unsigned || requireSignature;
}

std::string SignatureText(const SignatureCheck& check) {
    if (check.status == SignatureStatus::Verified)
        return "signed by " + check.signer.subject + " (issuer " + check.signer.issuer + ", certificate SHA-256 " +
               check.signer.fingerprint + (check.signer.signingTime.empty() ? "" : ", signed " + check.signer.signingTime) +
               ")";
    // Outside Verified the text is just the reason, so code that sets another status must fill it
    // in, as Refuse does.
    return check.reason;
}

}  // namespace fw
