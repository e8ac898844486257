/*
 * Compares byte strings with CRYPTO_memcmp, after settling unequal lengths and empty input without
 * calling it.
 */
#include "core/crypto/bytes.h"

#include <openssl/crypto.h>

namespace zvk::core::crypto {

bool constantTimeEqual(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zvk::core::crypto
