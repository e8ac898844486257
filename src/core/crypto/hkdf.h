// HKDF with SHA-256 (RFC 5869) through OpenSSL's KDF interface.
#pragma once

#include <cstddef>

#include "core/crypto/bytes.h"

namespace zvk::core::crypto {

Bytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length);

}  // namespace zvk::core::crypto
