// X25519 key agreement (RFC 7748) through OpenSSL EVP.
#pragma once

#include <memory>
#include <optional>

#include "core/crypto/bytes.h"

struct evp_pkey_st;

namespace zvk::core::crypto {

inline constexpr std::size_t kX25519KeySize = 32;

// A private key with its public half; copies share the same key.
class X25519Key {
 public:
  static X25519Key generate();
  // From a 32-byte scalar (clamped as the RFC says); throws std::invalid_argument otherwise.
  static X25519Key fromPrivate(ByteView scalar);

  Bytes publicKey() const;
  Bytes privateKey() const;
  // The 32-byte shared secret with a peer's public value; nullopt when the
  // peer value has the wrong length or the agreement gives the all-zero secret.
  std::optional<Bytes> agree(ByteView peerPublic) const;

 private:
  explicit X25519Key(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
  std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace zvk::core::crypto
