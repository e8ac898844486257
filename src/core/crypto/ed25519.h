// Ed25519 signatures (RFC 8032) through OpenSSL EVP.
#pragma once

#include "core/crypto/bytes.h"

#include <memory>

struct evp_pkey_st;

namespace zvk::core::crypto {

inline constexpr std::size_t kEd25519KeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// False for a key or signature of the wrong length as for a bad signature.
bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature);

// A private signing key; copies share the same key.
class Ed25519Key {
 public:
  static Ed25519Key generate();
  // From the 32-byte seed (the RFC's "secret key"); throws std::invalid_argument otherwise.
  static Ed25519Key fromSeed(ByteView seed);

  Bytes publicKey() const;
  Bytes sign(ByteView message) const;

 private:
  explicit Ed25519Key(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
  std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace zvk::core::crypto
