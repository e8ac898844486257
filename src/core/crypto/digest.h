// Message digests through OpenSSL's EVP interface.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/crypto/bytes.h"

namespace zvk::core::crypto {

Bytes md5(std::string_view data);
Bytes sha1(std::string_view data);
Bytes sha224(std::string_view data);
Bytes sha256(std::string_view data);
Bytes sha256(std::span<const std::uint8_t> data);

// Lowercase, two digits per byte and no separators: a 32-byte digest gives 64 characters, and no
// bytes give an empty string.
std::string toHex(std::span<const std::uint8_t> bytes);

}  // namespace zvk::core::crypto
