// Base64 in the standard alphabet with padding, through OpenSSL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/bytes.h"

namespace zvk::core::crypto {

std::string base64Encode(ByteView bytes);
// Strict: length a multiple of 4, alphabet characters only, "=" only as the
// final one or two characters. Anything else gives nullopt.
std::optional<Bytes> base64Decode(std::string_view text);

// The URL- and file-safe alphabet ("-" and "_"), with padding (RFC 4648 §5).
std::string base64UrlEncode(ByteView bytes);
// Also takes the text without its closing "=" characters.
std::optional<Bytes> base64UrlDecode(std::string_view text);

}  // namespace zvk::core::crypto
