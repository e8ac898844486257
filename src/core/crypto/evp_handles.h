// Owners for OpenSSL handles; only the crypto wrappers include this.
#pragma once

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>
#include <stdexcept>

namespace zvk::core::crypto {

struct EvpFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
  void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
  void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};

template <class T>
using EvpPtr = std::unique_ptr<T, EvpFree>;

// Keys are immutable once made, so holders share one handle.
using SharedPkey = std::shared_ptr<EVP_PKEY>;
inline SharedPkey sharePkey(EVP_PKEY* raw) {
  if (!raw) throw std::runtime_error("OpenSSL key creation failed");
  return SharedPkey(raw, EvpFree{});
}

}  // namespace zvk::core::crypto
