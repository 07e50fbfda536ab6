// A detached CMS/PKCS#7 signature verified through the system's CryptoAPI (Win32).
// The signed messageDigest attribute is compared with the content's own SHA-256
// here: Wine's crypt32 verifies the signature over the signed attributes but
// never compares that digest with the content.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <memory>

#include "image/signature.h"

namespace fw {
namespace {

// Decides whether a detached CMS signature fits a block of content and whether its signer is
// trusted, and leaves the status, the reason and the signer's details in a SignatureCheck.
// VerifyDetachedCms opens the message, finds the signer's certificate, checks the signature and
// then the signed content digest. Only after that does CheckTrust build a chain to a trusted
// certificate, and UsageProblem looks at what the certificate may be used for. A stage that fails
// sets its own status and ends the check, so the order decides which problem is reported.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr const char* kOidSha256 = "2.16.840.1.101.3.4.2.1";
constexpr const char* kOidMessageDigest = "1.2.840.113549.1.9.4";
constexpr const char* kOidSigningTime = "1.2.840.113549.1.9.5";
constexpr const char* kOidCodeSigning = "1.3.6.1.5.5.7.3.3";
// The anyExtendedKeyUsage identifier; UsageProblem accepts it in place of code signing.
constexpr const char* kOidAnyUsage = "2.5.29.37.0";
// Bounds the walk in CheckTrust, so certificates that name each other as issuer cannot keep it
// going. The anchor must be among the first eight certificates, the signer's included.
constexpr int kLongestChain = 8;

struct MsgCloser {
    void operator()(void* msg) const { CryptMsgClose(msg); }
};
struct StoreCloser {
    // With flag 0, certificate contexts that are still held stay valid after the store is closed.
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
struct CertFreer {
    void operator()(const CERT_CONTEXT* cert) const { CertFreeCertificateContext(cert); }
};
using Msg = std::unique_ptr<void, MsgCloser>;
using Store = std::unique_ptr<void, StoreCloser>;
using Cert = std::unique_ptr<const CERT_CONTEXT, CertFreer>;

// Hashes `size` bytes through CNG. `done` carries the first failure past the remaining steps, so
// both handles are still released, and `digest` may be used only when the result is true. With a
// size of 0 the loop is skipped and the result is the hash of empty input.
bool Sha256(const uint8_t* data, size_t size, uint8_t (&digest)[32]) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool done = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    // In pieces of at most 1 GB, as the length is a ULONG.
    for (size_t at = 0; done && at < size;) {
        const ULONG piece = static_cast<ULONG>(std::min<size_t>(size - at, 1u << 30));
        done = BCryptHashData(hash, const_cast<PUCHAR>(data + at), piece, 0) == 0;
        at += piece;
    }
    if (done) done = BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return done;
}

std::string Hex(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0xF];
    }
    return hex;
}

std::string NameText(const CERT_NAME_BLOB& name) {
    // The API takes a non-const blob pointer, so it gets a copy of the struct; the encoded name
    // itself is still shared with the certificate.
    CERT_NAME_BLOB copy = name;
    const DWORD size = CertNameToStrA(X509_ASN_ENCODING, &copy, CERT_X500_NAME_STR, nullptr, 0);
    // The size counts the terminating null, so 1 means an empty name. For "CN=A" the call returns
    // 5, and the text is cut back to 4 characters below.
    if (size <= 1) return {};
    std::string text(size, '\0');
    CertNameToStrA(X509_ASN_ENCODING, &copy, CERT_X500_NAME_STR, text.data(), size);
    text.resize(size - 1);
    return text;
}

// Formats a FILETIME, which counts in UTC, hence the Z. The result has the form
// 2024-05-01T12:30:00Z, or is empty when the time cannot be converted.
std::string TimeText(const FILETIME& time) {
    SYSTEMTIME parts;
    if (!FileTimeToSystemTime(&time, &parts)) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", parts.wYear, parts.wMonth, parts.wDay,
                  parts.wHour, parts.wMinute, parts.wSecond);
    return text;
}

// A parameter of the message into a buffer of its own size; empty when the message has none.
std::vector<uint8_t> MsgParam(void* msg, DWORD param, DWORD index) {
    // The first call asks only for the size, the second fills the buffer. For structured
    // parameters the buffer starts with a struct whose pointers lead into the same buffer, so the
    // vector must outlive each use of them. Returning it by value keeps its heap block and
    // therefore those pointers.
    DWORD size = 0;
    if (!CryptMsgGetParam(msg, param, index, nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> buffer(size);
    if (!CryptMsgGetParam(msg, param, index, buffer.data(), &size)) return {};
    // The second call may report fewer bytes than the first; shrinking does not move the data.
    buffer.resize(size);
    return buffer;
}

// The first value of the signed attribute `oid`; null when the signer has none.
const CRYPT_ATTR_BLOB* SignedAttribute(const std::vector<uint8_t>& attributes, const char* oid) {
    if (attributes.empty()) return nullptr;
    // The returned blob points into `attributes`, so the caller has to keep that vector alive and
    // unchanged while it uses the result.
    const auto* list = reinterpret_cast<const CRYPT_ATTRIBUTES*>(attributes.data());
    for (DWORD i = 0; i < list->cAttr; ++i)
        if (std::strcmp(list->rgAttr[i].pszObjId, oid) == 0 && list->rgAttr[i].cValue > 0)
            return &list->rgAttr[i].rgValue[0];
    return nullptr;
}

// Decodes a DER value into the struct that `type` selects; empty on failure. The struct's pointers
// may lead into the buffer, as with MsgParam, so it must be kept while the struct is read. The
// buffer keeps the size first asked for, which can exceed what the decoder used.
std::vector<uint8_t> Decoded(const char* type, const CRYPT_ATTR_BLOB& blob) {
    DWORD size = 0;
    if (!CryptDecodeObject(X509_ASN_ENCODING, type, blob.pbData, blob.cbData, 0, nullptr, &size)) return {};
    std::vector<uint8_t> buffer(size);
    if (!CryptDecodeObject(X509_ASN_ENCODING, type, blob.pbData, blob.cbData, 0, buffer.data(), &size)) return {};
    return buffer;
}

bool SameCert(const CERT_CONTEXT* a, const CERT_CONTEXT* b) {
    // The lengths are compared first, so memcmp never reads past the shorter encoding. Equality
    // covers the whole encoded certificate, not just its name or key.
    return a->cbCertEncoded == b->cbCertEncoded && std::memcmp(a->pbCertEncoded, b->pbCertEncoded, a->cbCertEncoded) == 0;
}

// True only when the basic constraints extension is present, decodes and marks the certificate as
// a CA. A certificate without the extension therefore counts as no CA.
bool IsCa(const CERT_CONTEXT* cert) {
    const CERT_EXTENSION* extension =
        CertFindExtension(szOID_BASIC_CONSTRAINTS2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
    if (!extension) return false;
    CERT_BASIC_CONSTRAINTS2_INFO info = {};
    // The decoded struct holds no pointers, so a fixed variable is large enough and no size query
    // is needed.
    DWORD size = sizeof info;
    return CryptDecodeObject(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, extension->Value.pbData,
                             extension->Value.cbData, 0, &info, &size) &&
           info.fCA;
}

// The certificate in `store` that issued `cert` and whose key verifies its signature.
Cert IssuerIn(void* store, const CERT_CONTEXT* cert) {
    const CERT_CONTEXT* candidate = nullptr;
    while ((candidate = CertEnumCertificatesInStore(store, candidate)) != nullptr) {
        // A self-signed certificate matches its own issuer name and key. Skipping it ends the
        // chain there instead of adding the same certificate again and again.
        if (SameCert(candidate, cert)) continue;
        // The name only narrows the candidates. Several certificates can share a subject, for
        // example after a key change, so the signature check below decides.
        if (!CertCompareCertificateName(X509_ASN_ENCODING, &cert->pCertInfo->Issuer, &candidate->pCertInfo->Subject))
            continue;
        if (CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                              const_cast<CERT_CONTEXT*>(cert), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                              const_cast<CERT_CONTEXT*>(candidate), 0, nullptr))
            return Cert(CertDuplicateCertificateContext(candidate));
    }
    return nullptr;
}

bool IsTrusted(void* trustStore, const CERT_CONTEXT* cert) {
    const CERT_CONTEXT* candidate = nullptr;
    while ((candidate = CertEnumCertificatesInStore(trustStore, candidate)) != nullptr)
        if (SameCert(candidate, cert)) {
            // The enumeration frees the context passed back to it, so a loop that is left early
            // has to free the current one itself.
            CertFreeCertificateContext(candidate);
            return true;
        }
    return false;
}

// The chain from the signer to a trusted certificate, each issuer a CA whose key
// verifies the one below; any trusted certificate, the signer's own included,
// is an anchor. Then the times of every certificate in it.
void CheckTrust(const CERT_CONTEXT* signerCert, void* msgStore, void* trustStore, bool anyTrusted,
                SignatureCheck& check) {
    const std::string who = check.signer.subject;
    // Set first, so that the early returns below only need to give a reason.
    check.status = SignatureStatus::Untrusted;
    if (!anyTrusted) {
        check.reason = "signer " + who + " is not trusted: no trusted signers (--trust CERT.pem or the trust folder)";
        return;
    }
    std::vector<Cert> chain;
    // The chain owns its entries, so it takes a reference of its own and leaves the caller's
    // untouched.
    chain.emplace_back(CertDuplicateCertificateContext(signerCert));
    bool anchored = false;
    while (!anchored && static_cast<int>(chain.size()) <= kLongestChain) {
        const CERT_CONTEXT* last = chain.back().get();
        // Tested before an issuer is looked up: a certificate that is itself trusted needs no
        // issuer and, if it is the signer's, need not be a CA.
        if (IsTrusted(trustStore, last)) {
            anchored = true;
            break;
        }
        // Trusted certificates are tried before those carried in the message. Carried ones can
        // only bridge the gap to an anchor; they never become one, as IsTrusted looks in the trust
        // store alone.
        Cert issuer = IssuerIn(trustStore, last);
        if (!issuer) issuer = IssuerIn(msgStore, last);
        if (!issuer) break;
        // Without this, the holder of an ordinary certificate could issue others with its key and
        // have them accepted.
        if (!IsCa(issuer.get())) {
            check.reason = "signer " + who + " is not trusted: its issuer " + NameText(issuer->pCertInfo->Subject) +
                           " is no certificate authority";
            return;
        }
        chain.push_back(std::move(issuer));
    }
    if (!anchored) {
        check.reason = "signer " + who + " is not trusted: no trusted certificate vouches for it";
        return;
    }
    for (const Cert& cert : chain) {
        // The null time means now, so the signing time named in the signature has no influence.
        // The result is positive after NotAfter and negative before NotBefore. The walk starts at
        // the signer, so its own dates are reported before those of its issuers.
        const LONG when = CertVerifyTimeValidity(nullptr, cert->pCertInfo);
        if (when > 0) {
            check.status = SignatureStatus::Expired;
            check.reason = "the certificate of " + NameText(cert->pCertInfo->Subject) + " expired on " +
                           TimeText(cert->pCertInfo->NotAfter);
            return;
        }
        if (when < 0) {
            check.status = SignatureStatus::NotYetValid;
            check.reason = "the certificate of " + NameText(cert->pCertInfo->Subject) + " is not valid before " +
                           TimeText(cert->pCertInfo->NotBefore);
            return;
        }
    }
    check.status = SignatureStatus::Verified;
}

// Why the certificate cannot sign code or data; empty when it may.
std::string UsageProblem(const CERT_CONTEXT* cert) {
    BYTE usage[2] = {};
    // The call fails when the certificate has no key usage extension, and such a certificate is
    // not restricted by this test.
    if (CertGetIntendedKeyUsage(X509_ASN_ENCODING, cert->pCertInfo, usage, sizeof usage) &&
        !(usage[0] & CERT_DIGITAL_SIGNATURE_KEY_USAGE))
        return "its key usage does not include digital signatures";
    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> buffer(size);
    auto* list = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (!CertGetEnhancedKeyUsage(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, list, &size) ||
        list->cUsageIdentifier == 0)
        return {};
    // One matching entry is enough, whatever other usages the list names.
    for (DWORD i = 0; i < list->cUsageIdentifier; ++i)
        if (std::strcmp(list->rgpszUsageIdentifier[i], kOidCodeSigning) == 0 ||
            std::strcmp(list->rgpszUsageIdentifier[i], kOidAnyUsage) == 0)
            return {};
    return "its extended key usage does not include code signing";
}

void Refuse(SignatureCheck& check, SignatureStatus status, const std::string& reason) {
    check.status = status;
    check.reason = reason;
}

}  // namespace

// Fills `check` for the message's first signer, index 0. The signer's details are written before
// the signature is verified, so they can be present beside a refusal and prove nothing without the
// Verified status.
void VerifyDetachedCms(const std::vector<uint8_t>& content, const std::vector<uint8_t>& signature,
                       const std::vector<TrustedCert>& trusted, SignatureCheck& check) {
    Msg msg(CryptMsgOpenToDecode(kEncoding, CMSG_DETACHED_FLAG, 0, 0, nullptr, nullptr));
    DWORD type = 0, typeSize = sizeof type;
    // For a detached message the signature goes in first and the content second, each as a final
    // piece. The type is read afterwards, as it is known only once the message has been decoded.
    if (!msg || !CryptMsgUpdate(msg.get(), signature.data(), static_cast<DWORD>(signature.size()), TRUE) ||
        !CryptMsgUpdate(msg.get(), content.data(), static_cast<DWORD>(content.size()), TRUE) ||
        !CryptMsgGetParam(msg.get(), CMSG_TYPE_PARAM, 0, &type, &typeSize) || type != CMSG_SIGNED) {
        Refuse(check, SignatureStatus::Bad, "the signature cannot be read: it is no detached CMS/PKCS#7 signature");
        return;
    }
    const std::vector<uint8_t> certInfo = MsgParam(msg.get(), CMSG_SIGNER_CERT_INFO_PARAM, 0);
    const std::vector<uint8_t> signerInfo = MsgParam(msg.get(), CMSG_SIGNER_INFO_PARAM, 0);
    if (certInfo.empty() || signerInfo.empty()) {
        Refuse(check, SignatureStatus::Bad, "the signature names no signer");
        return;
    }
    // Both stores are declared after `msg`, so they are closed before the message is.
    Store msgStore(CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, msg.get()));
    Store trustStore(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    bool anyTrusted = false;
    // The |= does not short-circuit, so each certificate is offered to the store even after one
    // has succeeded. Entries that fail to decode are passed over, and a duplicate counts as
    // success because the existing copy is used.
    for (const auto& t : trusted)
        anyTrusted |= trustStore && CertAddEncodedCertificateToStore(trustStore.get(), X509_ASN_ENCODING, t.der.data(),
                                                                     static_cast<DWORD>(t.der.size()),
                                                                     CERT_STORE_ADD_USE_EXISTING, nullptr) != FALSE;
    auto* wanted = const_cast<CERT_INFO*>(reinterpret_cast<const CERT_INFO*>(certInfo.data()));
    Cert signerCert;
    // The lookup goes by the issuer and serial number in `wanted`. The trusted certificates serve
    // as a fallback for signatures that do not carry the signer's certificate.
    if (msgStore) signerCert.reset(CertGetSubjectCertificateFromStore(msgStore.get(), kEncoding, wanted));
    if (!signerCert && trustStore) signerCert.reset(CertGetSubjectCertificateFromStore(trustStore.get(), kEncoding, wanted));
    if (!signerCert) {
        Refuse(check, SignatureStatus::Untrusted,
               "the signer's certificate is neither in the signature nor among the trusted ones");
        return;
    }
    check.signerKnown = true;
    check.signer.subject = NameText(signerCert->pCertInfo->Subject);
    check.signer.issuer = NameText(signerCert->pCertInfo->Issuer);
    uint8_t digest[32];
    if (Sha256(signerCert->pbCertEncoded, signerCert->cbCertEncoded, digest))
        check.signer.fingerprint = Hex(digest, sizeof digest);
    const std::vector<uint8_t> attributes = MsgParam(msg.get(), CMSG_SIGNER_AUTH_ATTR_PARAM, 0);
    if (const CRYPT_ATTR_BLOB* time = SignedAttribute(attributes, kOidSigningTime)) {
        const std::vector<uint8_t> decoded = Decoded(PKCS_UTC_TIME, *time);
        if (decoded.size() >= sizeof(FILETIME)) {
            FILETIME when;
            // Copied out rather than cast, so the byte buffer needs no particular alignment for a
            // FILETIME.
            std::memcpy(&when, decoded.data(), sizeof when);
            check.signer.signingTime = TimeText(when);
        }
    }

    if (!CryptMsgControl(msg.get(), 0, CMSG_CTRL_VERIFY_SIGNATURE, signerCert->pCertInfo)) {
        Refuse(check, SignatureStatus::Bad, "the signature does not match the file's bytes (signature failure)");
        return;
    }
    // With signed attributes the signature covers them, and they name the content's digest.
    if (!attributes.empty()) {
        const auto* info = reinterpret_cast<const CMSG_SIGNER_INFO*>(signerInfo.data());
        const CRYPT_ATTR_BLOB* named = SignedAttribute(attributes, kOidMessageDigest);
        // The decoded blob points into `value`, which therefore has to live until the comparison
        // below.
        const std::vector<uint8_t> value = named ? Decoded(X509_OCTET_STRING, *named) : std::vector<uint8_t>();
        // Sha256 is the only hash at hand here, so a digest of another kind could not be compared
        // and is refused with its own reason.
        if (!info->HashAlgorithm.pszObjId || std::strcmp(info->HashAlgorithm.pszObjId, kOidSha256) != 0) {
            Refuse(check, SignatureStatus::Bad, "the signature's digest is not SHA-256, the only one this build checks");
            return;
        }
        const auto* blob = value.empty() ? nullptr : reinterpret_cast<const CRYPT_DATA_BLOB*>(value.data());
        // `digest` held the certificate's fingerprint until now; Hex has already copied that, so
        // the buffer is reused for the content. The length is checked before memcmp reads 32 bytes
        // of the blob.
        if (!blob || !Sha256(content.data(), content.size(), digest) || blob->cbData != sizeof digest ||
            std::memcmp(blob->pbData, digest, sizeof digest) != 0) {
            Refuse(check, SignatureStatus::Bad, "the signature does not match the file's bytes (content verify error)");
            return;
        }
    }
    CheckTrust(signerCert.get(), msgStore.get(), trustStore.get(), anyTrusted, check);
    // Usage is looked at only after trust holds, so it cannot replace the reason of an earlier
    // failure.
    if (check.status == SignatureStatus::Verified) {
        const std::string problem = UsageProblem(signerCert.get());
        if (!problem.empty())
            Refuse(check, SignatureStatus::WrongUsage,
                   "the certificate of " + check.signer.subject + " is not for signing firmware: " + problem);
    }
}

}  // namespace fw
