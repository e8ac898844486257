// Unicode lower-casing for search texts.
#pragma once

#include <string>
#include <string_view>

namespace zvk::core::text {

// Unicode's simple lower-case mapping of every code point ("ÉTATS-UNIS"
// gives "états-unis"); bytes that are no well-formed UTF-8 stay as they are.
std::string toLowerUnicode(std::string_view text);

}  // namespace zvk::core::text
