// How nodes and modes are named on screen: flag codes, traffic rates, country
// names, proxy modes and the reasons a node cannot be used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace zvk::shell {

// The last path segment without its extension, in lower case ("us" for
// ".../flags/US.png"); nullopt for an empty input or an empty last segment.
std::optional<std::string> extractFlagCodeFromUrl(const std::optional<std::string>& url);
// A short code rather than an image URL.
bool isLocalFlagCode(const std::optional<std::string>& code);
// "无倍率", "1x", "1.5x", "0.25x"; a rate within 0.000001 of a whole number is that number.
std::string getRateCategory(const Json& rate);
// Lower-case country code -> display name from the enumeration data's "country" map,
// whichever side of each entry is the code.
Json buildCountryCodeDisplayMapFromEnum(const Json& enumData);

// A node map's "node_id": a whole number, or decimal digits as text; 0 for
// anything else (a missing id, another type, a fraction, not a map).
std::int64_t nodeIdOf(const Json& node);

class ProxyMode {
 public:
  // 1 "智能代理" (also for any unknown mode), 2 "国外IP代理", 3 "全局代理", 4 "手动代理".
  static std::string parseName(std::int64_t mode);
};

class NodeConnectStatus {
 public:
  // The message of a node's "connect_status"; nullopt for an unknown code.
  static std::optional<std::string> parseReason(std::string_view code);
};

class Numeric {
 public:
  // Hexadecimal digits to their value in 64 bits (digits beyond the 16th from
  // the right count nothing); throws std::invalid_argument "Invalid hexadecimal value".
  static std::int64_t hexToInt(std::string_view text);
};

}  // namespace zvk::shell
