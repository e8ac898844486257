/*
 * Makes X25519 keys, exports their raw halves and derives shared secrets through OpenSSL. Both
 * factories go through sharePkey, which throws on a null handle. Failing to export a key throws
 * too, whereas agree answers nullopt for a bad peer value and for an OpenSSL error alike, so its
 * caller cannot tell them apart.
 */
#include "core/crypto/x25519.h"

#include <algorithm>
#include <stdexcept>

#include "core/crypto/evp_handles.h"

namespace zvk::core::crypto {

X25519Key X25519Key::generate() { return X25519Key(sharePkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"))); }

X25519Key X25519Key::fromPrivate(ByteView scalar) {
  if (scalar.size() != kX25519KeySize) throw std::invalid_argument("X25519 private key must be 32 bytes");
  return X25519Key(sharePkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size())));
}

Bytes X25519Key::publicKey() const {
  Bytes out(kX25519KeySize);
  // Holds the capacity on the way in and the written size on the way out.
  size_t length = out.size();
  if (EVP_PKEY_get_raw_public_key(key_.get(), out.data(), &length) != 1 || length != out.size()) {
    throw std::runtime_error("X25519 public key unavailable");
  }
  return out;
}

Bytes X25519Key::privateKey() const {
  Bytes out(kX25519KeySize);
  size_t length = out.size();
  if (EVP_PKEY_get_raw_private_key(key_.get(), out.data(), &length) != 1 || length != out.size()) {
    throw std::runtime_error("X25519 private key unavailable");
  }
  return out;
}

std::optional<Bytes> X25519Key::agree(ByteView peerPublic) const {
  if (peerPublic.size() != kX25519KeySize) return std::nullopt;
  EvpPtr<EVP_PKEY> peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic.data(), peerPublic.size()));
  EvpPtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
  // The order matters: derive_init puts the context into derivation mode, and set_peer needs that.
  if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    return std::nullopt;
  }
  Bytes out(kX25519KeySize);
  size_t length = out.size();
  // OpenSSL refuses to derive the all-zero secret of a low-order peer value.
  if (EVP_PKEY_derive(ctx.get(), out.data(), &length) != 1 || length != out.size()) return std::nullopt;
  // Checks the result once more, so that the promise of no all-zero secret does not rest on the
  // library alone.
  if (std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  return out;
}

}  // namespace zvk::core::crypto
