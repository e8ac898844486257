/*
 * Hashes data through one helper that runs OpenSSL's init, update and final steps on a fresh
 * context, and turns bytes into hex text. The public hash functions differ only in the algorithm
 * and input type they hand to that helper, and a failing step there ends in std::runtime_error.
 */
#include "core/crypto/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace zvk::core::crypto {

namespace {
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

Bytes digest(const EVP_MD* md, const void* data, size_t size) {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // Sized before hashing because EVP_DigestFinal_ex writes the whole digest into it.
  Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 || EVP_DigestUpdate(ctx.get(), data, size) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1) {
    throw std::runtime_error("digest failed");
  }
  out.resize(length);
  return out;
}
}  // namespace

Bytes md5(std::string_view data) { return digest(EVP_md5(), data.data(), data.size()); }
Bytes sha1(std::string_view data) { return digest(EVP_sha1(), data.data(), data.size()); }
Bytes sha224(std::string_view data) { return digest(EVP_sha224(), data.data(), data.size()); }
Bytes sha256(std::string_view data) { return digest(EVP_sha256(), data.data(), data.size()); }
Bytes sha256(std::span<const std::uint8_t> data) { return digest(EVP_sha256(), data.data(), data.size()); }

std::string toHex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // The high half comes first: 0xAF gives digits[10] and digits[15], "af".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace zvk::core::crypto
