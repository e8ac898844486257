#include "core/util/version.h"

#include <algorithm>

namespace zvk::core {

std::optional<std::vector<std::int64_t>> versionParts(const std::string& text) {
  std::vector<std::int64_t> parts;
  std::size_t start = 0;
  if (text.empty()) return std::nullopt;
  for (;;) {
    const auto dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    parts.push_back(std::stoll(part));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (std::all_of(parts.begin(), parts.end(), [](auto p) { return p == 0; })) return std::nullopt;
  return parts;
}

void padVersions(std::vector<std::int64_t>& a, std::vector<std::int64_t>& b) {
  const auto size = std::max(a.size(), b.size());
  a.resize(size, 0);
  b.resize(size, 0);
}

bool versionOlder(const std::string& a, const std::string& b) {
  auto x = versionParts(a);
  auto y = versionParts(b);
  if (!x || !y) return false;
  padVersions(*x, *y);
  return *x < *y;
}

}  // namespace zvk::core
