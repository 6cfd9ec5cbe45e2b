/*
 * Makes certificates for tests with OpenSSL. Each call generates a new P-256 key and fills a v3
 * certificate valid from now for 30 days, with an optional common name and subject-alternative
 * names. It is signed by the given issuer's key or by its own key, and the certificate and its own
 * private key come back as PEM text. Every OpenSSL object sits in a unique_ptr with its matching
 * free function, and check throws on a failed step, so nothing is leaked on an early exit.
 */
#include "testing/test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace quarn::testing {

namespace {

// Turns an OpenSSL free function into a deleter type, so each handle is freed at scope exit, also
// when check throws.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// BIO_get_mem_data only exposes the BIO's buffer, so the text must be copied before the BIO is
// freed.
std::string bioText(BIO* b) {
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  return std::string(data, static_cast<size_t>(n));
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

}  // namespace

TestCert makeTestCert(const std::string& commonName, const std::vector<std::string>& altNames,
                      const TestCert* issuer) {
  PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "keygen");
  Cert cert(X509_new());
  // The version field counts from zero, so 2 means X.509 v3, which the subjectAltName extension
  // requires.
  X509_set_version(cert.get(), 2);
  // A counter kept across calls gives each certificate made in the process a different serial
  // number.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  // 86400 seconds times 30 gives a validity of 30 days.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 30);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!commonName.empty()) {
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
  }

  PKey signingKey;
  Cert issuerCert;
  // With an issuer, its key and certificate are parsed back from PEM: its subject becomes this
  // certificate's issuer name and its key signs below. Without one, the certificate names itself
  // as issuer and signs itself.
  if (issuer != nullptr) {
    Bio kb(BIO_new_mem_buf(issuer->keyPEM.data(), static_cast<int>(issuer->keyPEM.size())));
    signingKey.reset(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    Bio cb(BIO_new_mem_buf(issuer->certPEM.data(), static_cast<int>(issuer->certPEM.size())));
    issuerCert.reset(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
    check(signingKey && issuerCert, "issuer");
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert.get()));
  } else {
    X509_set_issuer_name(cert.get(), name);
  }

  if (!altNames.empty()) {
    std::string value;
    for (const std::string& n : altNames) value += (value.empty() ? "" : ",") + n;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuerCert ? issuerCert.get() : cert.get(), cert.get(), nullptr, nullptr,
                   0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, value.c_str());
    check(ext != nullptr, "subjectAltName");
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Whichever key signs, keyPEM below is always the new certificate's own key.
  check(X509_sign(cert.get(), signingKey ? signingKey.get() : key.get(), EVP_sha256()) > 0, "sign");

  TestCert out;
  Bio cb(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(cb.get(), cert.get());
  out.certPEM = bioText(cb.get());
  Bio kb(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(kb.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  out.keyPEM = bioText(kb.get());
  return out;
}

}  // namespace quarn::testing
