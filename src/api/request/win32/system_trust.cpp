// Windows keeps its trusted roots in the certificate store, not in files:
// each certificate of the current user's view of "ROOT" (the machine's roots
// with the user's additions) is copied into OpenSSL's store. A certificate
// OpenSSL cannot read is passed over.
#include "api/request/system_trust.h"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace zvk::api {

void addSystemTrust(boost::asio::ssl::context& context) {
  HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
  if (!roots) return;
  std::unique_ptr<void, void (*)(HCERTSTORE)> closer(roots, [](HCERTSTORE s) { CertCloseStore(s, 0); });
  X509_STORE* store = SSL_CTX_get_cert_store(context.native_handle());
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(roots, nullptr); cert;
       cert = CertEnumCertificatesInStore(roots, cert)) {
    const unsigned char* der = cert->pbCertEncoded;
    std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded)),
                                                     X509_free);
    if (x509) X509_STORE_add_cert(store, x509.get());  // a duplicate is refused harmlessly
  }
}

}  // namespace zvk::api
