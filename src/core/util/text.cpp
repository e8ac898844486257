/*
 * String helpers that work on bytes, plus a group that works on UTF-8 code points. The code point
 * functions share one walker, eachCodePoint, which reports each malformed byte as a step of length
 * one; they differ only in what their callback counts, copies or stops at. Functions that return a
 * string_view point into the caller's text, which must outlive the result.
 */
#include "core/util/text.h"

#include <cctype>
#include <charconv>

namespace zvk::core::text {

namespace {
// A fixed list instead of isspace, which depends on the locale and is undefined for negative char
// values.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
}  // namespace

std::string_view trimView(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && isBlank(text[start])) ++start;
  while (end > start && isBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

namespace {
constexpr std::string_view kWideBlanks[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80", "\xEF\xBB\xBF",
};
}  // namespace

std::string_view trimUnicodeView(std::string_view text) {
  // Repeats until a pass removes nothing, because plain and wide blanks may alternate: taking off
  // a wide one can uncover a space that only the next pass trims.
  for (bool changed = true; changed;) {
    changed = false;
    text = trimView(text);
    for (const auto blank : kWideBlanks) {
      if (text.starts_with(blank)) {
        text.remove_prefix(blank.size());
        changed = true;
      }
      if (text.ends_with(blank)) {
        text.remove_suffix(blank.size());
        changed = true;
      }
    }
  }
  return text;
}

std::string toLower(std::string_view text) {
  std::string out(text);
  // Changes ASCII letters only; the bytes of multi-byte characters lie outside the range and stay
  // as they are.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string toUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    // An empty `from` would be found at the same position forever, so it ends the loop and the
    // text comes back unchanged.
    if (hit == std::string_view::npos || from.empty()) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search goes on behind the hit in the source, so inserted text is not searched again and
    // replacing "a" with "aa" terminates.
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string> split(std::string_view text, char separator) {
  return split(text, std::string_view(&separator, 1));
}

// Gives one part more than there are separators: "a,,b" yields "a", "" and "b", and an empty text
// yields one empty part. With an empty separator the whole text is the single part.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (!separator.empty()) {
    const std::size_t hit = text.find(separator, pos);
    if (hit == std::string_view::npos) break;
    parts.emplace_back(text.substr(pos, hit - pos));
    pos = hit + separator.size();
  }
  parts.emplace_back(text.substr(pos));
  return parts;
}

// Starts at index `from` without a leading separator; a `from` past the end gives "".
std::string join(const std::vector<std::string>& parts, std::string_view separator, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

// Blanks are not skipped, so callers trim first. from_chars takes a minus but no plus, hence the
// plus is removed here.
std::optional<std::int64_t> parseInt(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses leftovers ("12abc") as well as values beyond 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would be undefined for isalnum and would index kHex below
  // zero. Multi-byte characters are encoded byte by byte; a space, 0x20, becomes "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

namespace {

// The byte length of the code point that starts with lead (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms, so
  // they count as stray bytes.
  if (lead >= 0xC2) return 2;
  return 1;
}

// Walks code points: f(bytes, units) per code point; stops when f says false.
template <class F>
void eachCodePoint(std::string_view text, F f) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = sequenceLength(static_cast<unsigned char>(text[i]));
    // A sequence cut off by the end of the text: its lead becomes a stray byte, and the bytes
    // after it are visited on their own.
    if (i + n > text.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        n = 1;
        break;
      }
    }
    // Overlong forms, surrogates and values past U+10FFFF pass the bit test
    // above but are no UTF-8: JSON writers refuse them.
    if (n > 2) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // The second byte alone decides these cases. ED A0 80 would be the surrogate U+D800, so the
      // walk takes it as three stray bytes.
      if ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) || (lead == 0xF0 && next < 0x90) ||
          (lead == 0xF4 && next > 0x8F)) {
        n = 1;
      }
    }
    // Four-byte code points lie above U+FFFF and need a surrogate pair, two units, in UTF-16.
    if (!f(i, n, n == 4 ? 2u : 1u)) return;
    i += n;
  }
}

}  // namespace

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  // The comma expression returns true so that the walk goes on to the end.
  eachCodePoint(text, [&](std::size_t, std::size_t, std::size_t) { return ++count, true; });
  return count;
}

bool isValidUtf8(std::string_view text) {
  bool valid = true;
  eachCodePoint(text, [&](std::size_t at, std::size_t bytes, std::size_t) {
    // A single byte of 0x80 or more is how the walker shows a malformed one; returning false ends
    // the walk at the first. Empty text is valid.
    valid = bytes > 1 || static_cast<unsigned char>(text[at]) < 0x80;
    return valid;
  });
  return valid;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  eachCodePoint(text, [&](std::size_t at, std::size_t bytes, std::size_t) {
    // Each malformed byte gets a replacement of its own, so the result can grow to three times the
    // input's size.
    if (bytes == 1 && static_cast<unsigned char>(text[at]) >= 0x80) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(at, bytes));
    }
    return true;
  });
  return out;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  // A malformed byte counts as one unit.
  eachCodePoint(text, [&](std::size_t, std::size_t, std::size_t u) { return units += u, true; });
  return units;
}

std::string_view utf16Prefix(std::string_view text, std::size_t units) {
  std::size_t used = 0;
  std::size_t end = 0;
  eachCodePoint(text, [&](std::size_t at, std::size_t bytes, std::size_t u) {
    // Stops before a code point that would not fit whole: with one unit left, a four-byte
    // character is dropped, not split.
    if (used + u > units) return false;
    used += u;
    end = at + bytes;
    return true;
  });
  return text.substr(0, end);
}

}  // namespace zvk::core::text
