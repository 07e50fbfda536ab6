// A detached CMS/PKCS#7 signature verified through OpenSSL's libcrypto (Linux).
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

#include "image/signature.h"

namespace fw {
namespace {

// Checks a detached CMS signature with libcrypto and writes the status, reason and signer details
// into a SignatureCheck. VerifyDetachedCms parses the signature, picks the first signer's
// certificate from the carried and the trusted ones, and has CMS_verify test the signature and
// content digest. CMS_verify is told to leave the chain alone; CheckTrust verifies it against the
// given trusted certificates, and UsageProblem then examines the signer's permitted uses.
// libcrypto's error queue is shared state: it is cleared at the start so that LastError speaks of
// this check.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const { Free(p); }
};
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;

// Owns the stack and one reference to each certificate in it. It must not be copied, as both
// copies would free the same stack.
struct CertStack {
    STACK_OF(X509)* stack = sk_X509_new_null();
    ~CertStack() { sk_X509_pop_free(stack, X509_free); }
};

std::string NameText(const X509_NAME* name) {
    Bio bio(BIO_new(BIO_s_mem()));
    // The flags give one line with the parts in their encoded order, separated by ", ". Control
    // characters are escaped, so a name cannot break the message it is put into.
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, ASN1_STRFLGS_RFC2253 | XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | XN_FLAG_DUMP_UNKNOWN_FIELDS) < 0) return {};
    char* data = nullptr;
    // `data` points into the BIO's memory and has no terminating null, so the text is copied by
    // length before the BIO goes.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string TimeText(const ASN1_TIME* time) {
    struct tm parts = {};
    // The null test matters: ASN1_TIME_to_tm takes a null time to mean the current time.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The SHA-256 of the certificate's DER encoding as 64 lowercase hex digits; empty on failure.
std::string Fingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &size) != 1) return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xF];
    }
    return hex;
}

Cert ParseCert(const std::vector<uint8_t>& der) {
    // d2i_X509 advances the pointer it is given, so it works on a local one. Input that does not
    // parse gives a null Cert, which the callers skip.
    const unsigned char* p = der.data();
    return Cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The signing time of the signed attributes; empty when there is none.
std::string SigningTime(CMS_SignerInfo* signer) {
    const int at = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    if (at < 0) return {};
    X509_ATTRIBUTE* attribute = CMS_signed_get_attr(signer, at);
    ASN1_TYPE* value = attribute ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
    // Both time types are stored as an ASN1_STRING, which is what makes the cast below valid;
    // other types are turned away first.
    if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME)) return {};
    return TimeText(reinterpret_cast<const ASN1_TIME*>(value->value.asn1_string));
}

std::string LastError() {
    // Peeks at the newest entry without removing it, so the caller still has to clear the queue.
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "no detail";
}

// Why the certificate cannot sign code or data; empty when it may.
std::string UsageProblem(X509* cert) {
    // The flags tell whether each extension is present. A missing extension restricts nothing,
    // while a present one must include the use; for the extended usage, either code signing or any
    // usage will do.
    const uint32_t flags = X509_get_extension_flags(cert);
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE))
        return "its key usage does not include digital signatures";
    if ((flags & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(cert) & (XKU_CODE_SIGN | XKU_ANYEKU)))
        return "its extended key usage does not include code signing";
    return {};
}

// The chain from the signer to a trusted certificate; any trusted certificate,
// a signer's own included, is an anchor.
void CheckTrust(X509* signerCert, STACK_OF(X509)* carried, const std::vector<TrustedCert>& trusted,
                SignatureCheck& check) {
    const std::string who = check.signer.subject;
    if (trusted.empty()) {
        check.status = SignatureStatus::Untrusted;
        check.reason = "signer " + who + " is not trusted: no trusted signers (--trust CERT.pem or the trust folder)";
        return;
    }
    Store store(X509_STORE_new());
    for (const auto& t : trusted)
        if (Cert cert = ParseCert(t.der)) X509_STORE_add_cert(store.get(), cert.get());
    // Lets any certificate in the store end the chain. Without the flag only a self-signed root
    // could, and trusting an intermediate or a signer's own issued certificate would not work.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    StoreContext context(X509_STORE_CTX_new());
    // The carried certificates are passed as untrusted: they may fill gaps in the chain but cannot
    // anchor it.
    if (!store || !context || X509_STORE_CTX_init(context.get(), store.get(), signerCert, carried) != 1) {
        check.status = SignatureStatus::Untrusted;
        check.reason = "the signer's certificate chain cannot be checked";
        return;
    }
    if (X509_verify_cert(context.get()) == 1) {
        check.status = SignatureStatus::Verified;
        return;
    }
    const int error = X509_STORE_CTX_get_error(context.get());
    // The certificate at which verification stopped, possibly an issuer and not the signer. It is
    // borrowed from the context and can be null, hence the fallbacks below.
    X509* failing = X509_STORE_CTX_get_current_cert(context.get());
    const std::string whose = failing ? NameText(X509_get_subject_name(failing)) : who;
    switch (error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            check.status = SignatureStatus::Expired;
            check.reason = "the certificate of " + whose + " expired on " +
                           (failing ? TimeText(X509_get0_notAfter(failing)) : std::string("an earlier day"));
            return;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            check.status = SignatureStatus::NotYetValid;
            check.reason = "the certificate of " + whose + " is not valid before " +
                           (failing ? TimeText(X509_get0_notBefore(failing)) : std::string("a later day"));
            return;
        default:
            check.status = SignatureStatus::Untrusted;
            check.reason = "signer " + who + " is not trusted: " + X509_verify_cert_error_string(error);
    }
}

}  // namespace

// Signer details are filled in before the signature is verified, so they can accompany a refusal
// and only carry weight with the Verified status.
void VerifyDetachedCms(const std::vector<uint8_t>& content, const std::vector<uint8_t>& signature,
                       const std::vector<TrustedCert>& trusted, SignatureCheck& check) {
    ERR_clear_error();
    // A separate pointer, because the parser moves it forward.
    const unsigned char* p = signature.data();
    Cms cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(signature.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1) {
        check.status = SignatureStatus::Bad;
        check.reason = "the signature cannot be read: it is no detached CMS/PKCS#7 signature";
        return;
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signers) < 1) {
        check.status = SignatureStatus::Bad;
        check.reason = "the signature names no signer";
        return;
    }
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);

    // The signer's certificate: carried in the signature, or one of the trusted ones.
    CertStack carried, known;
    if (STACK_OF(X509)* certs = CMS_get1_certs(cms.get())) {
        // CMS_get1_certs returns a new stack that the caller owns, so the empty one is freed
        // before it is replaced. A null result means no certificates, and the empty stack stays.
        sk_X509_pop_free(carried.stack, X509_free);
        carried.stack = certs;
    }
    for (int i = 0; i < sk_X509_num(carried.stack); ++i) {
        X509* cert = sk_X509_value(carried.stack, i);
        // Both stacks drop a reference to each of their certificates at the end, so the second one
        // needs a reference of its own.
        X509_up_ref(cert);
        sk_X509_push(known.stack, cert);
    }
    for (const auto& t : trusted)
        if (Cert cert = ParseCert(t.der)) sk_X509_push(known.stack, cert.release());
    X509* signerCert = nullptr;
    for (int i = 0; i < sk_X509_num(known.stack) && !signerCert; ++i)
        if (CMS_SignerInfo_cert_cmp(signer, sk_X509_value(known.stack, i)) == 0) signerCert = sk_X509_value(known.stack, i);
    if (!signerCert) {
        check.status = SignatureStatus::Untrusted;
        check.reason = "the signer's certificate is neither in the signature nor among the trusted ones";
        return;
    }
    check.signerKnown = true;
    check.signer.subject = NameText(X509_get_subject_name(signerCert));
    check.signer.issuer = NameText(X509_get_issuer_name(signerCert));
    check.signer.fingerprint = Fingerprint(signerCert);
    check.signer.signingTime = SigningTime(signer);

    // The signature over these bytes, its messageDigest included; the
    // certificate's chain and usage are checked below, against the user's trust alone.
    Bio data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // CMS_BINARY keeps line endings from being translated, which would change the digest. The
    // chain check is switched off, so no store is needed here. Every signer in the message must
    // have its certificate in `known` and a matching signature, not just the first.
    if (!data || CMS_verify(cms.get(), known.stack, nullptr, data.get(), nullptr,
                            CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        check.status = SignatureStatus::Bad;
        check.reason = "the signature does not match the file's bytes (" + LastError() + ")";
        ERR_clear_error();
        return;
    }
    CheckTrust(signerCert, carried.stack, trusted, check);
    // Usage is examined only for a trusted signer, so an earlier reason is never overwritten.
    if (check.status == SignatureStatus::Verified) {
        const std::string problem = UsageProblem(signerCert);
        if (!problem.empty()) {
            check.status = SignatureStatus::WrongUsage;
            check.reason = "the certificate of " + check.signer.subject + " is not for signing firmware: " + problem;
        }
    }
    // Entries left by the chain check or by certificates that did not parse must not show up in a
    // later caller's errors.
    ERR_clear_error();
}

}  // namespace fw
