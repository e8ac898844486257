#include "psox/node_search.h"

#include <optional>
#include <string>
#include <vector>

#include "core/util/text.h"
#include "core/util/unicode_lower.h"

namespace zvk::psox::node_search {

namespace {

std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool isLocalFlagCode(std::string_view text) {
  const std::size_t length = codePoints(text);
  return length >= 1 && length <= 9 && !text.starts_with("http");
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool isSchemeChar(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The last path segment of a URI reference, decoded; nothing when the text
// does not parse.
std::optional<std::string> lastPathSegment(std::string_view uri) {
  if (uri.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  uri = uri.substr(0, uri.find('#'));
  uri = uri.substr(0, uri.find('?'));
  std::string_view rest = uri;
  const std::size_t colon = uri.find(':');
  const std::size_t slash = uri.find('/');
  if (colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash)) {
    bool scheme = true;
    for (std::size_t i = 0; i < colon; ++i) scheme = scheme && isSchemeChar(uri[i], i == 0);
    if (!scheme) return std::nullopt;
    rest = uri.substr(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    authority = authority.substr(authority.find('@') == std::string_view::npos ? 0 : authority.find('@') + 1);
    const std::size_t bracket = authority.rfind(']');
    const std::size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
      for (const char c : authority.substr(portColon + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
      }
    }
  }
  if (rest.empty()) return std::string();
  const std::size_t lastSlash = rest.rfind('/');
  return percentDecode(lastSlash == std::string_view::npos ? rest : rest.substr(lastSlash + 1));
}

}  // namespace

std::string extractImageCountryToken(std::string_view image) {
  if (image.empty()) return {};
  if (isLocalFlagCode(image)) return core::text::toLowerUnicode(image);
  const auto segment = lastPathSegment(image);
  if (!segment || segment->empty()) return {};
  const std::size_t dot = segment->rfind('.');
  const std::string name = (dot == std::string::npos || dot == 0) ? *segment : segment->substr(0, dot);
  return core::text::toLowerUnicode(name);
}

namespace {

std::string textOf(const Json& node, const char* key) {
  if (!node.is_object()) return {};
  const auto it = node.find(key);
  if (it == node.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::string buildNodeSearchableText(const Json& node) {
  const std::string name = core::text::toLowerUnicode(textOf(node, "name"));
  const std::string country = core::text::toLowerUnicode(textOf(node, "country_name"));
  const std::string image = core::text::toLowerUnicode(textOf(node, "image_url"));
  const std::string token = extractImageCountryToken(image);
  std::vector<std::string> tags;
  if (node.is_object()) {
    const auto list = node.find("tag_list");
    if (list != node.end() && list->is_array()) {
      for (const auto& tag : *list) {
        if (tag.is_null()) continue;
        std::string text =
            core::text::toLowerUnicode(core::text::trimUnicode(tag.is_string() ? tag.get<std::string>() : tag.dump()));
        if (!text.empty()) tags.push_back(std::move(text));
      }
    }
  }
  std::vector<std::string> parts;
  for (const std::string* part : {&name, &country, &image, &token}) {
    if (!part->empty()) parts.push_back(*part);
  }
  if (!tags.empty()) parts.push_back(core::text::join(tags, " "));
  return core::text::join(parts, " ");
}

}  // namespace zvk::psox::node_search
