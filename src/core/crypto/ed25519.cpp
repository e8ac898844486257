/*
 * Makes Ed25519 keys, signs with them and verifies signatures. Both factories go through
 * sharePkey, which throws when OpenSSL returns no key, so the signing side starts from a real
 * handle. Verification answers false on failure, while key and signing trouble throws.
 */
#include "core/crypto/ed25519.h"

#include <stdexcept>

#include "core/crypto/evp_handles.h"

namespace zvk::core::crypto {

bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature) {
  if (publicKey.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize) return false;
  EvpPtr<EVP_PKEY> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  EvpPtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses an
  // explicit digest here.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // The result can also be negative on an error, so only 1 counts as valid.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

Ed25519Key Ed25519Key::generate() {
  return Ed25519Key(sharePkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")));
}

Ed25519Key Ed25519Key::fromSeed(ByteView seed) {
  if (seed.size() != kEd25519KeySize) throw std::invalid_argument("Ed25519 seed must be 32 bytes");
  return Ed25519Key(sharePkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size())));
}

Bytes Ed25519Key::publicKey() const {
  Bytes out(kEd25519KeySize);
  size_t length = out.size();
  if (EVP_PKEY_get_raw_public_key(key_.get(), out.data(), &length) != 1 || length != out.size()) {
    throw std::runtime_error("Ed25519 public key unavailable");
  }
  return out;
}

Bytes Ed25519Key::sign(ByteView message) const {
  EvpPtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  Bytes out(kEd25519SignatureSize);
  // Goes in as the buffer's capacity and comes back as the bytes written.
  size_t length = out.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), out.data(), &length, message.data(), message.size()) != 1 || length != out.size()) {
    throw std::runtime_error("Ed25519 signing failed");
  }
  return out;
}

}  // namespace zvk::core::crypto
