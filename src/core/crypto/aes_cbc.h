// AES-CBC with PKCS#7 padding; the key length (16, 24 or 32 bytes) picks
// AES-128, AES-192 or AES-256.
#pragma once

#include "core/crypto/bytes.h"

namespace zvk::core::crypto {

// Throw std::invalid_argument on a bad key or IV length; decryption throws
// std::runtime_error on a ciphertext that is not whole blocks or whose padding is wrong.
Bytes aesCbcEncrypt(ByteView key, ByteView iv, ByteView plaintext);
Bytes aesCbcDecrypt(ByteView key, ByteView iv, ByteView ciphertext);

}  // namespace zvk::core::crypto
