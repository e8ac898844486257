// UTF-8 checks for texts that arrive as bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvk::core {

// True for well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);
// The text with every malformed sequence replaced by U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

}  // namespace zvk::core
