// Authenticated encryption: ChaCha20-Poly1305 (RFC 8439) and AES-256-GCM,
// both with a 32-byte key, a 12-byte nonce and a 16-byte tag.
#pragma once

#include <cstddef>
#include <optional>

#include "core/crypto/bytes.h"

namespace zvk::core::crypto {

enum class Aead { chacha20Poly1305, aes256Gcm };

inline constexpr std::size_t kAeadKeySize = 32;
inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = 16;

// Ciphertext followed by the tag. Throws std::invalid_argument on a key or
// nonce of the wrong length.
Bytes aeadSeal(Aead aead, ByteView key, ByteView nonce, ByteView associated, ByteView plaintext);

// The plaintext, or nullopt when the tag does not verify (or the input is
// shorter than a tag). Throws std::invalid_argument on a bad key or nonce length.
std::optional<Bytes> aeadOpen(Aead aead, ByteView key, ByteView nonce, ByteView associated, ByteView sealed);

}  // namespace zvk::core::crypto
