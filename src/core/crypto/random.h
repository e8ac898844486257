// Bytes from OpenSSL's cryptographically secure generator.
#pragma once

#include <cstddef>

#include "core/crypto/bytes.h"

namespace zvk::core::crypto {

// Throws std::runtime_error when the generator cannot deliver.
Bytes randomBytes(std::size_t count);

}  // namespace zvk::core::crypto
