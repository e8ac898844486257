/*
 * Splits absolute http(s) URLs into parts and builds request text from them: joined addresses,
 * Host values and form-encoded parameters. Parsing cuts from the left, scheme, authority, then
 * tail, and gives nullopt at the first part that does not fit. isHttpsUrl relies on the same
 * parser, so both agree on what a URL is.
 */
#include "api/request/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/net/ip_text.h"

namespace zvk::api {

namespace {
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
}  // namespace

bool isIpLiteral(std::string_view host) {
  return core::net::isIpv4Text(host) || core::net::isIpv6Text(host);
}

// A colon in the host can only mean an IPv6 literal, which gets its brackets back: "::1" on port
// 8080 gives "[::1]:8080", and on 443 with https just "[::1]".
std::string Url::authority() const {
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const bool defaultPort = (secure() && port == 443) || (!secure() && port == 80);
  if (!defaultPort) out += ":" + std::to_string(port);
  return out;
}

std::optional<Url> Url::parse(std::string_view text) {
  // Roots come from settings, manifests and the service's data: a blank or a
  // control character (CR, LF) would reach the request line and Host header.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return std::nullopt;
  }
  Url url;
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  url.scheme = lower(text.substr(0, schemeEnd));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  auto rest = text.substr(schemeEnd + 3);
  const auto authorityEnd = rest.find_first_of("/?#");
  auto authority = rest.substr(0, authorityEnd);
  std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
  // The last "@" ends the user info, which is dropped; only the flag remembers it.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.hasUserInfo = true;
    authority = authority.substr(at + 1);
  }
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:8080" the bracket closes at 4, so the host is the 3 characters "::1" and ":8080"
    // is left for the port.
    url.host = std::string(authority.substr(1, close - 1));
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
    }
  } else {
    const auto colon = authority.rfind(':');
    url.host = lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (url.host.empty()) return std::nullopt;
  url.port = url.secure() ? 443 : 80;
  if (!portText.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // "80a" stops before the end, "65536" is over the range and a huge number sets ec; each is
    // refused.
    if (ec != std::errc() || end != portText.data() + portText.size() || value == 0 || value > 65535) {
      return std::nullopt;
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  const auto hash = tail.find('#');
  url.hasFragment = hash != std::string_view::npos;
  // The fragment goes before the query test, so a "?" behind "#" does not count.
  tail = tail.substr(0, hash);
  url.hasQuery = tail.find('?') != std::string_view::npos;
  url.target = tail.empty() || tail.front() != '/' ? "/" + std::string(tail) : std::string(tail);
  return url;
}

std::string joinUrl(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  if (!path.empty() && path.front() != '/') out += '/';
  out += path;
  return out;
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // One byte becomes two hex digits: 0xC3 gives 12 and 3, so "%C3". Characters of several
      // UTF-8 bytes are escaped byte by byte.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string formEncode(const Json& params) {
  std::string out;
  if (!params.is_object()) return out;
  for (const auto& [key, value] : params.items()) {
    if (!out.empty()) out += '&';
    out += percentEncode(key);
    out += '=';
    // Null gives an empty value ("a="), and a string goes in without the quotes that dump() would
    // add.
    out += percentEncode(value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump());
  }
  return out;
}

bool isHttpsUrl(std::string_view text) {
  const auto url = Url::parse(text);
  return url && url->secure();
}

}  // namespace zvk::api
