/*
 * Fills a buffer from RAND_bytes, which takes an int count, so larger requests throw before the
 * cast.
 */
#include "core/crypto/random.h"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace zvk::core::crypto {

Bytes randomBytes(std::size_t count) {
  Bytes out(count);
  if (count > INT_MAX || (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)) {
    throw std::runtime_error("secure random generator failed");
  }
  return out;
}

}  // namespace zvk::core::crypto
