// Small text helpers shared by the record code: ASCII case, trimming,
// splitting and strict decimal parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvk::core::text {

// Removes blanks (space, tab, CR, LF, FF, VT) at both ends.
std::string_view trimView(std::string_view text);
inline std::string trim(std::string_view text) { return std::string(trimView(text)); }

// Also removes the other Unicode white space (U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) and the byte-order
// mark U+FEFF: what an editor or a saved file may leave around user text.
std::string_view trimUnicodeView(std::string_view text);
inline std::string trimUnicode(std::string_view text) { return std::string(trimUnicodeView(text)); }

std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

// Percent-encodes everything but the unreserved characters (letters, digits, "-._~"),
// as a path segment, query value or form value may carry it.
std::string percentEncode(std::string_view text);

// Every occurrence of from replaced by to (from must not be empty).
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Splits at every separator; n separators give n + 1 parts.
std::vector<std::string> split(std::string_view text, char separator);
std::vector<std::string> split(std::string_view text, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator,
                 std::size_t from = 0);

// A decimal integer with an optional sign and nothing else (no blanks);
// nothing on any other text or on overflow.
std::optional<std::int64_t> parseInt(std::string_view text);

// Lengths of UTF-8 text as a user sees it typed: code points, and UTF-16 units
// (an emoji beyond the basic plane counts two). A malformed byte counts as one.
std::size_t codePointCount(std::string_view text);
// Every byte belongs to a well-formed sequence.
bool isValidUtf8(std::string_view text);
// Every malformed byte replaced by U+FFFD, as a lenient decoder reads it.
std::string toValidUtf8(std::string_view text);
std::size_t utf16Length(std::string_view text);
// The longest prefix of at most `units` UTF-16 units that ends on a whole code
// point, so a cut never splits an emoji.
std::string_view utf16Prefix(std::string_view text, std::size_t units);

}  // namespace zvk::core::text
