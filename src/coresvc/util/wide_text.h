// Wide (UTF-16) text helpers for Windows-form paths, kept portable.
#pragma once

#include <string>
#include <string_view>

namespace zvk::coresvc {

// Each byte becomes one UTF-16 unit: for ASCII texts only.
std::u16string widen_ascii(std::string_view ascii);
// UTF-16 to UTF-8; empty for invalid UTF-16 or a result of 1040 bytes or more.
std::string to_utf8(std::u16string_view wide);
// UTF-8 to UTF-16; nullopt-like empty result for invalid input.
std::u16string from_utf8(std::string_view utf8);
// Ordinal comparison ignoring the case of ASCII letters.
bool equals_ignore_case(std::u16string_view a, std::u16string_view b);
bool ends_with_ignore_case(std::u16string_view text, std::u16string_view suffix);

}  // namespace zvk::coresvc
