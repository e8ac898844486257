#include "core/crypto/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include <stdexcept>

#include "core/crypto/evp_handles.h"

namespace zvk::core::crypto {

Bytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length) {
  EvpPtr<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  EvpPtr<EVP_KDF_CTX> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  if (!ctx) throw std::runtime_error("HKDF unavailable");
  // OpenSSL's parameter API takes non-const pointers; it does not write through them.
  auto mutableBytes = [](ByteView v) { return const_cast<std::uint8_t*>(v.data()); };
  char digest[] = "SHA256";
  // Empty octet strings are left out: OpenSSL refuses them, and HKDF reads an
  // absent salt as the zero salt and an absent info as empty.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutableBytes(inputKey), inputKey.size());
  if (!salt.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableBytes(salt), salt.size());
  }
  if (!info.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutableBytes(info), info.size());
  }
  params[n] = OSSL_PARAM_construct_end();
  Bytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) throw std::runtime_error("HKDF failed");
  return out;
}

}  // namespace zvk::core::crypto
