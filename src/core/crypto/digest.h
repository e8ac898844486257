// Message digests through OpenSSL's EVP interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zvk::core::crypto {

using Bytes = std::vector<std::uint8_t>;

Bytes md5(std::string_view data);
Bytes sha1(std::string_view data);
Bytes sha256(std::string_view data);
Bytes sha256(std::span<const std::uint8_t> data);

std::string toHex(std::span<const std::uint8_t> bytes);

}  // namespace zvk::core::crypto
