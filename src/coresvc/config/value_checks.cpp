#include "coresvc/config/value_checks.h"

#include <algorithm>

namespace zvk::coresvc {
namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

uint32_t parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return 0;
  uint32_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value < 65536 ? value : 0;
}

bool check_host(const JsonValue& value) {
  if (!value.isString() || value.text.empty() || value.text.size() > 253) return false;
  return std::all_of(value.text.begin(), value.text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '.' || c == ':' || c == '-';
  });
}

bool is_one_of(const JsonValue& value, KeyList texts) {
  if (!value.isString()) return false;
  return std::find(texts.begin(), texts.end(), std::string_view(value.text)) != texts.end();
}

bool check_duration(const JsonValue& value) {
  if (!value.isString()) return false;
  std::string_view t = value.text;
  if (t.size() < 2 || t.size() > 6 || t.back() != 's') return false;
  uint32_t ms = 0;
  if (t[t.size() - 2] == 'm') {
    std::string_view digits = t.substr(0, t.size() - 2);
    if (digits.empty()) return false;
    for (char c : digits) {
      if (!isDigit(c)) return false;
      ms = ms * 10 + static_cast<uint32_t>(c - '0');
    }
  } else {
    if (t[0] < '0' || t[0] > '5') return false;
    ms = static_cast<uint32_t>(t[0] - '0') * 1000;
    if (t.size() > 2) {
      if (t[1] != '.' || t.size() < 4) return false;
      uint32_t weight = 100;
      for (std::size_t i = 2; i + 1 < t.size(); ++i) {
        if (!isDigit(t[i])) return false;
        ms += static_cast<uint32_t>(t[i] - '0') * weight;
        weight /= 10;
      }
    }
  }
  return ms >= 100 && ms <= 5000;
}

}  // namespace zvk::coresvc
