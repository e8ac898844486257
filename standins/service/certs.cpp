/*
 * Builds a short-lived certificate authority and server certificates signed by it, using OpenSSL
 * and passing both on as PEM text. Each certificate starts from a shared unsigned base, then gets
 * its issuer name and extensions, and is signed last because the signature covers all of these.
 * Issuing reads the authority back from its PEM, so no OpenSSL object outlives a call. Checked
 * failures throw, and the owning pointers free what was built so far.
 */
#include "certs.h"

#include "core/net/ip_text.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace zvk::standins {

namespace {

// Takes the free function as a template argument, so the pointers store no deleter. It must return
// void, which BIO_free_all does and BIO_free does not.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

// The data pointer refers to the BIO's own buffer, which has no terminating zero, so the text is
// copied by length while the BIO is alive.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string certPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "write certificate");
  return bioText(bio.get());
}

std::string keyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
  return bioText(bio.get());
}

CertPtr readCert(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  check(cert != nullptr, "read certificate");
  return cert;
}

KeyPtr readKey(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  check(key != nullptr, "read key");
  return key;
}

// The context lets a value be derived from the certificates themselves, so the subject's public
// key must already be set. X509_add_ext stores a copy, which is why the extension is still freed
// here; -1 appends it.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>> ext(
      X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  check(ext != nullptr, "extension");
  check(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

// Returns an unsigned certificate without an issuer; the caller sets the issuer and extensions
// before signing.
CertPtr newCert(EVP_PKEY* key, const std::string& commonName, long days) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "certificate");
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear (0xff becomes 0x7f), the serial encodes as a positive integer in at
  // most 16 bytes, with no extra leading zero.
  serial[0] &= 0x7f;
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> bn(BN_bin2bn(serial, sizeof serial, nullptr));
  BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));
  // Starting an hour back tolerates a peer whose clock runs slightly behind. The end counts from
  // now, so 7 days is 604800 seconds ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  return cert;
}

}  // namespace

Pem makeAuthority(const std::string& commonName) {
  auto key = newKey();
  auto cert = newCert(key.get(), commonName, 7);
  // Issuer and subject are the same name, as a self-signed root needs.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");
  return {certPem(cert.get()), keyPem(key.get())};
}

// The first name also becomes the common name. With no names, that is "localhost" and the
// alternative-name extension is left out.
Pem issueServerCertificate(const Pem& authority, const std::vector<std::string>& names) {
  auto caCert = readCert(authority.certificate);
  auto caKey = readKey(authority.privateKey);
  auto key = newKey();
  auto cert = newCert(key.get(), names.empty() ? "localhost" : names.front(), 1);
  // Must equal the authority's subject, or verifiers cannot link the two certificates.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
  std::string san;
  for (const auto& n : names) {
    const bool ip = core::net::isIpv4Text(n) || core::net::isIpv6Text(n);
    if (!san.empty()) san += ",";
    san += (ip ? "IP:" : "DNS:") + n;
  }
  addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
  if (!san.empty()) addExtension(cert.get(), caCert.get(), NID_subject_alt_name, san);
  // Signed with the authority's key, while the PEM returned below holds the new certificate's own
  // key.
  check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "sign");
  return {certPem(cert.get()), keyPem(key.get())};
}

}  // namespace zvk::standins
