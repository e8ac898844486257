#include "screens/node/settings/json_spans.h"

#include "shell/theme.h"

namespace zvk::screens::settings {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isDigitStart(std::string_view line, std::size_t p) {
  if (isDigit(line[p])) return true;
  return line[p] == '-' && p + 1 < line.size() && isDigit(line[p + 1]);
}

bool matchWord(std::string_view line, std::size_t p, std::string_view word) {
  if (line.substr(p, word.size()) != word) return false;
  const std::size_t after = p + word.size();
  return after >= line.size() || !isAsciiLetter(line[after]);
}

// Unicode white space as UTF-8: the ASCII blanks, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::size_t whiteSpaceAt(std::string_view s, std::size_t p) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(p);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && p + 1 < s.size() && (b(p + 1) == 0x85 || b(p + 1) == 0xA0)) return 2;
  if (p + 2 >= s.size()) return 0;
  const unsigned char c1 = b(p + 1), c2 = b(p + 2);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;
  if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;
  return 0;
}

bool followedByColon(std::string_view line, std::size_t p) {
  while (p < line.size()) {
    const std::size_t n = whiteSpaceAt(line, p);
    if (n == 0) break;
    p += n;
  }
  return p < line.size() && line[p] == ':';
}

}  // namespace

std::vector<JsonToken> jsonLineTokens(std::string_view line) {
  std::vector<JsonToken> out;
  std::size_t p = 0;
  while (p < line.size()) {
    const std::size_t start = p;
    JsonTokenClass cls = JsonTokenClass::plain;
    if (line[p] == ' ') {
      while (p < line.size() && line[p] == ' ') ++p;
    } else if (line[p] == '"') {
      ++p;
      while (p < line.size() && line[p] != '"') p += line[p] == '\\' ? 2 : 1;
      p = p < line.size() ? p + 1 : line.size();
      cls = followedByColon(line, p) ? JsonTokenClass::key : JsonTokenClass::string;
    } else if (isDigitStart(line, p)) {
      if (line[p] == '-') ++p;
      while (p < line.size() && (isDigit(line[p]) || line[p] == '.')) ++p;
      cls = JsonTokenClass::number;
    } else if (matchWord(line, p, "true") || matchWord(line, p, "false") || matchWord(line, p, "null")) {
      p += line[p] == 'f' ? 5 : 4;
      cls = JsonTokenClass::literal;
    } else {
      ++p;
    }
    out.push_back({line.substr(start, p - start), cls});
  }
  return out;
}

ui::Color jsonTokenColor(JsonTokenClass cls, bool dark) {
  const auto& c = dark ? shell::kJsonSyntaxDark : shell::kJsonSyntaxLight;
  switch (cls) {
    case JsonTokenClass::key: return c.key;
    case JsonTokenClass::string: return c.string;
    case JsonTokenClass::number: return c.number;
    case JsonTokenClass::literal: return c.literal;
    case JsonTokenClass::plain: break;
  }
  return c.plain;
}

std::vector<std::vector<ui::Span>> buildJsonSpans(std::string_view text, bool dark) {
  std::vector<std::vector<ui::Span>> lines;
  std::size_t start = 0;
  for (;;) {
    const auto lf = text.find('\n', start);
    const auto line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    std::vector<ui::Span> spans;
    for (const auto& t : jsonLineTokens(line)) spans.push_back({.text = std::string(t.text), .color = jsonTokenColor(t.cls, dark)});
    lines.push_back(std::move(spans));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

}  // namespace zvk::screens::settings
