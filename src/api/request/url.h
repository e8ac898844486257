// Absolute http(s) URLs as the API client uses them: a root with an optional
// path prefix, joined with request paths, and form-encoded parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace zvk::api {

struct Url {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // without brackets for IPv6 literals
  std::uint16_t port = 0;
  std::string target;  // path and query, starting with "/"
  bool hasUserInfo = false;
  bool hasQuery = false;
  bool hasFragment = false;

  bool secure() const { return scheme == "https"; }
  // host[:port] as the Host header carries it (default ports omitted).
  std::string authority() const;

  // nullopt for anything but an absolute http or https URL with a host, and
  // for a text holding blanks or control characters.
  static std::optional<Url> parse(std::string_view text);
};

// The root without trailing "/" followed by the path ("/user/app").
std::string joinUrl(std::string_view base, std::string_view path);

// application/x-www-form-urlencoded text of a JSON object's entries; values
// that are not texts are written in their JSON form.
std::string formEncode(const Json& params);
std::string percentEncode(std::string_view text);

bool isIpLiteral(std::string_view host);

// An absolute https URL with a host; the scheme is read case-blind, as the
// client reads it ("HTTPS://" counts, "HTTP://" does not).
bool isHttpsUrl(std::string_view text);

}  // namespace zvk::api
