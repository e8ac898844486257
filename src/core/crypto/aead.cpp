/*
 * Seals and opens messages with OpenSSL's EVP interface, in the layout ciphertext followed by tag.
 * Both directions check the key and nonce sizes, then share one set-up step that returns a context
 * with the associated data already fed in. Sealing appends the tag that the context produces;
 * opening splits the tag off and hands it to the context for checking. A failed tag check gives an
 * empty optional, while library failures and wrong sizes throw.
 */
#include "core/crypto/aead.h"

#include <climits>
#include <stdexcept>

#include "core/crypto/evp_handles.h"

namespace zvk::core::crypto {

namespace {

const EVP_CIPHER* cipherOf(Aead aead) {
  return aead == Aead::chacha20Poly1305 ? EVP_chacha20_poly1305() : EVP_aes_256_gcm();
}

void checkSizes(ByteView key, ByteView nonce) {
  if (key.size() != kAeadKeySize) throw std::invalid_argument("AEAD key must be 32 bytes");
  if (nonce.size() != kAeadNonceSize) throw std::invalid_argument("AEAD nonce must be 12 bytes");
}

// EVP lengths are int, so a larger size is refused rather than truncated by the cast.
int intSize(std::size_t n) {
  if (n > INT_MAX) throw std::invalid_argument("AEAD input too large");
  return static_cast<int>(n);
}

EvpPtr<EVP_CIPHER_CTX> start(Aead aead, ByteView key, ByteView nonce, ByteView associated, bool encrypt) {
  EvpPtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  int ignored = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce loaded. The -1 keeps the direction set by the first call. An update with a null
  // output pointer feeds associated data, which is authenticated but not encrypted.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipherOf(aead), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), -1) != 1 ||
      (!associated.empty() &&
       EVP_CipherUpdate(ctx.get(), nullptr, &ignored, associated.data(), intSize(associated.size())) != 1)) {
    throw std::runtime_error("AEAD set-up failed");
  }
  return ctx;
}

}  // namespace

Bytes aeadSeal(Aead aead, ByteView key, ByteView nonce, ByteView associated, ByteView plaintext) {
  checkSizes(key, nonce);
  auto ctx = start(aead, key, nonce, associated, true);
  // A 20-byte plaintext gives 36 bytes, with the tag at offset 20. An empty plaintext skips the
  // update and gives the 16-byte tag alone.
  Bytes out(plaintext.size() + kAeadTagSize);
  int written = 0;
  int tail = 0;
  if ((!plaintext.empty() &&
       EVP_CipherUpdate(ctx.get(), out.data(), &written, plaintext.data(), intSize(plaintext.size())) != 1) ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1 ||
      static_cast<std::size_t>(written + tail) != plaintext.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kAeadTagSize),
                          out.data() + plaintext.size()) != 1) {
    throw std::runtime_error("AEAD encryption failed");
  }
  return out;
}

std::optional<Bytes> aeadOpen(Aead aead, ByteView key, ByteView nonce, ByteView associated, ByteView sealed) {
  checkSizes(key, nonce);
  // Exactly 16 bytes is accepted as an empty message that still has its tag checked.
  if (sealed.size() < kAeadTagSize) return std::nullopt;
  const auto cipherSize = sealed.size() - kAeadTagSize;
  auto ctx = start(aead, key, nonce, associated, false);
  Bytes out(cipherSize);
  int written = 0;
  int tail = 0;
  if (cipherSize > 0 &&
      EVP_CipherUpdate(ctx.get(), out.data(), &written, sealed.data(), intSize(cipherSize)) != 1) {
    throw std::runtime_error("AEAD decryption failed");
  }
  // The expected tag must be set before the final call, which does the comparison. The cast is
  // there because the control call takes a non-const pointer; setting the tag only reads from it.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kAeadTagSize),
                          const_cast<std::uint8_t*>(sealed.data() + cipherSize)) != 1) {
    throw std::runtime_error("AEAD tag set-up failed");
  }
  // The buffer already holds decrypted bytes at this point, but they are not authenticated until
  // this call succeeds, so a failure discards them.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) return std::nullopt;
  return out;
}

}  // namespace zvk::core::crypto
