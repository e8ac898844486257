/*
 * Encrypts and decrypts whole buffers with AES-CBC through OpenSSL. Both public functions go
 * through one routine that differs only by a direction flag: it checks the sizes, sets up a
 * context, processes the input in one update and lets the final call add or strip the padding.
 */
#include "core/crypto/aes_cbc.h"

#include <climits>
#include <stdexcept>

#include "core/crypto/evp_handles.h"

namespace zvk::core::crypto {

namespace {

constexpr std::size_t kBlock = 16;

const EVP_CIPHER* cipherFor(ByteView key) {
  switch (key.size()) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: throw std::invalid_argument("AES key must be 16, 24 or 32 bytes");
  }
}

Bytes run(ByteView key, ByteView iv, ByteView input, bool encrypt) {
  const EVP_CIPHER* cipher = cipherFor(key);
  if (iv.size() != kBlock) throw std::invalid_argument("AES-CBC IV must be 16 bytes");
  // Leaves room for one block of padding, so that the output length also fits in an int.
  if (input.size() > INT_MAX - kBlock) throw std::invalid_argument("AES-CBC input too large");
  // Padding adds at least one byte, so even an empty plaintext encrypts to one block and an empty
  // ciphertext cannot be valid.
  if (!encrypt && (input.empty() || input.size() % kBlock != 0)) {
    throw std::runtime_error("AES-CBC ciphertext is not a whole number of blocks");
  }
  EvpPtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
    throw std::runtime_error("AES-CBC set-up failed");
  }
  Bytes out(input.size() + kBlock);
  int written = 0;
  int tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) {
    throw std::runtime_error(encrypt ? "AES-CBC encryption failed" : "AES-CBC padding is wrong");
  }
  // Trims the spare block: 20 bytes encrypt to 32, and 16 bytes also to 32, because a full block
  // of padding is added.
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
}

}  // namespace

Bytes aesCbcEncrypt(ByteView key, ByteView iv, ByteView plaintext) { return run(key, iv, plaintext, true); }
Bytes aesCbcDecrypt(ByteView key, ByteView iv, ByteView ciphertext) { return run(key, iv, ciphertext, false); }

}  // namespace zvk::core::crypto
